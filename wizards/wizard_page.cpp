/*
 * Constructs a wizard page on the bag that EmptyBag() returns.
 */
#include "wizards/wizard_page.h"

#include "wizards/fennick_module.h"

CWizardPage::CWizardPage(QWidget* parent) : ExDialog(fennick::EmptyBag(), false, parent) {}
