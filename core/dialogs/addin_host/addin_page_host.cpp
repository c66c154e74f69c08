/*
 * Shows an add-in's own property page inside a dialog and lets it edit a copy of the add-in's
 * object. Create builds the copy from the live object's stream, then makes the first page the copy
 * names and activates it in the frame. OnOk has the page apply its edits to the copy, and
 * WriteBack then hands the copy's stream to the live component, so WriteBack has to follow OnOk.
 * If the start fails, the dialog still opens, with the error text and no page. Two registrations
 * offer these dialogs for add-in checks and alerts.
 */
#include "core/dialogs/addin_host/addin_page_host.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLocale>
#include <cstdlib>

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/check_options/settings_pages.h"
#include "core/model/addin_component.h"
#include "core/model/alert_types.h"
#include "core/model/check_types.h"
#include "platform/com/addin.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_addin_page_host.h"

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }
[[noreturn]] void ThrowCom(HRESULT hr) { Fail("Error: " + FailureText(hr)); }

// The constant exists for its initialiser, which registers the page during static initialisation.
// The add-in comes from the item, while the dialog edits the context's target; an item of another
// type gives an empty page.
const bool g_checkPage = tesselui::RegisterSettingsPage(otAddin, [](const tesselui::SettingsPageContext& context) {
  auto* check = dynamic_cast<CustomProto*>(context.item);
  std::unique_ptr<ExDialog> page;
  if (check != nullptr) page = std::make_unique<CCustomProtoDialog>(context.target, check->addin());
  return page;
});

const bool g_alertPage = tesselui::RegisterAlertPage(atAddin, [](const tesselui::AlertPageContext& context) {
  auto* alert = dynamic_cast<CustomAlert*>(context.target);
  std::unique_ptr<ExDialog> page;
  if (alert != nullptr) page = std::make_unique<CCustomAlertDialog>(context.target, alert->addin());
  return page;
});

}  // namespace

// The site the page is given: it lives as long as the host, and its count
// of references does not own it.
class CAddinPageHost::Site final : public IPropertyPageSite {
 public:
  explicit Site(CAddinPageHost& host) : host_(host) {}

  // The result is cleared first, so a refused interface leaves null behind. No reference is added,
  // since the site keeps no count.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IPropertyPageSite)) return E_NOINTERFACE;
    *object = static_cast<IPropertyPageSite*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT OnStatusChange(uint32_t) override { return S_OK; }
  HRESULT GetLocaleID(uint32_t* locale) override {
    if (!locale) return E_POINTER;
    *locale = static_cast<uint32_t>(QLocale().language());
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_FAIL;
  }
  // Keys the page does not use go to the dialog around the host.
  HRESULT TranslateAccelerator(void* keyEvent) override {
    // The cast is unchecked: the page must pass a QKeyEvent. S_OK tells it that the dialog took
    // the key, S_FALSE that nobody did.
    auto* key = static_cast<QKeyEvent*>(keyEvent);
    if (!key || !host_.window()) return S_FALSE;
    return QCoreApplication::sendEvent(host_.window(), key) && key->isAccepted() ? S_OK : S_FALSE;
  }

 private:
  CAddinPageHost& host_;
};

CAddinPageHost::CAddinPageHost(_data::BaseData* target, AddinComponent& live, QWidget* parent)
    // Pruned: the host binds no property of the item itself (the add-in's
    // settings travel in its stream), so WriteBack leaves the item's other
    // properties, such as an alert's firing rules set beside the page, alone.
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::AddinPageHost>()), live_(live) {
  ui_->setupUi(this);
  SetTemplateId(CCustomProtoDialog::kTemplateId);
}

// The page has been given the site's address and the frame as its parent, so it must let go of
// both before the members are destroyed.
CAddinPageHost::~CAddinPageHost() { Stop(); }

// False means only that the base dialog could not be made. A failed start still returns true;
// page_ is then empty, which makes OnOk and WriteBack skip the add-in.
bool CAddinPageHost::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  try {
    Start();
  } catch (const std_error::Error& error) {
    // Start can throw at any step, so Stop takes down whatever page it had already made.
    Stop();
    startError_ = QString::fromUtf8(error.Message());
  } catch (...) {
    Stop();
    startError_ = QStringLiteral("Unknown error.");
  }
  ui_->errorLabel->setText(startError_);
  ui_->errorLabel->setVisible(!startError_.isEmpty());
  return true;
}

void CAddinPageHost::Start() {
  const ComPtr<IUnknown> live = live_.GetObject();
  if (!live) Fail("Unable to create check. Try to reinstall it.");
  // The copy: a new object of the live one's class that loads its stream.
  ComPtr<IPersistStreamInit> livePersist;
  HRESULT hr = live.As(IID_IPersistStreamInit, livePersist);
  if (FAILED(hr)) ThrowCom(hr);
  ComPtr<IStream> stream;
  if (FAILED(hr = CreateMemoryStream(stream.Put()))) ThrowCom(hr);
  // The live object's dirty mark stays: it is the host's to clear.
  if (FAILED(hr = livePersist->Save(stream.Get(), false))) ThrowCom(hr);
  CLSID classId{};
  if (FAILED(hr = livePersist->GetClassID(&classId))) ThrowCom(hr);
  ComPtr<IUnknown> copy;
  if (FAILED(hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, copy.PutVoid()))) ThrowCom(hr);
  ComPtr<IPersistStreamInit> copyPersist;
  if (FAILED(hr = copy.As(IID_IPersistStreamInit, copyPersist))) ThrowCom(hr);
  // Saving left the position at the end of the stream; without the rewind Load would find nothing
  // to read.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr = copyPersist->Load(stream.Get()))) ThrowCom(hr);
  // Kept only once it has loaded, so copy_ is not set to an object without its settings.
  copy_ = copy;

  ComPtr<ISpecifyPropertyPages> specify;
  if (FAILED(copy_.As(IID_ISpecifyPropertyPages, specify))) Fail("There no property pages were found.");
  CAUUID pages;
  if (FAILED(hr = specify->GetPages(&pages))) ThrowCom(hr);
  const GUID first = pages.cElems > 0 && pages.pElems ? pages.pElems[0] : GUID_NULL;
  const bool none = pages.cElems == 0;
  // The array is the caller's to free. The first id and the empty case are taken out beforehand,
  // and the throw comes after, so neither path leaks it.
  std::free(pages.pElems);
  if (none) Fail("There no property pages were found.");

  // Only the first page is shown.
  if (FAILED(hr = CoCreateInstance(first, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IPropertyPage,
                                   page_.PutVoid())))
    ThrowCom(hr);
  site_ = std::make_unique<Site>(*this);
  if (FAILED(hr = page_->SetPageSite(site_.get()))) ThrowCom(hr);
  // The page is given the copy, so what it applies does not reach the live object.
  IUnknown* objects[] = {copy_.Get()};
  if (FAILED(hr = page_->SetObjects(1, objects))) ThrowCom(hr);
  PROPPAGEINFO info;
  // A page that gives no info is still shown. The minimum size has to be set before Activate,
  // because FrameRect reads it; the strings are the caller's to free.
  if (SUCCEEDED(page_->GetPageInfo(&info))) {
    ui_->pageFrame->setMinimumSize(info.width, info.height);
    helpContext_ = info.helpContext;
    SysFreeString(info.title);
    SysFreeString(info.docString);
    SysFreeString(info.helpFile);
  }
  if (FAILED(hr = page_->Activate(static_cast<QWidget*>(ui_->pageFrame), FrameRect(), false))) ThrowCom(hr);
  if (FAILED(hr = page_->Show(kShowPage))) ThrowCom(hr);
  ui_->pageFrame->installEventFilter(this);
}

// Undoes Start in reverse: the page is hidden and deactivated before it loses its object and site.
// Failures are ignored, and a second call finds no page and only clears the error info.
void CAddinPageHost::Stop() {
  if (page_) {
    page_->Show(kHidePage);
    page_->Deactivate();
    page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
    page_.Reset();
  }
  SetErrorInfo(0, nullptr);
}

// Before layout the frame may be smaller than its minimum: 100 by 30 with a minimum of 400 by 300
// gives 400 by 300.
PageRect CAddinPageHost::FrameRect() const {
  const QSize size = ui_->pageFrame->size().expandedTo(ui_->pageFrame->minimumSize());
  return {0, 0, size.width(), size.height()};
}

bool CAddinPageHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->pageFrame && event->type() == QEvent::Resize && page_) page_->Move(FrameRect());
  return ExDialog::eventFilter(watched, event);
}

void CAddinPageHost::OnOk() {
  ExDialog::OnOk();
  if (!page_) return;
  // Clears any error left by an earlier call, so that it is not taken for the reason Apply failed.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = page_->Apply();
  if (FAILED(hr)) {
    kv::MessageBox(this, QString::fromStdString(FailureText(hr)), kv::kMbOk | kv::kMbIconStop);
    // The user has seen the reason by now; the exception tells the caller that OK did not go
    // through.
    throw std_error::InternalError("Failed");
  }
}

void CAddinPageHost::WriteBack() {
  ExDialog::WriteBack();
  if (!page_ || !copy_) return;
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  if (FAILED(copy_.As(IID_IPersistStreamInit, persist)) || FAILED(CreateMemoryStream(stream.Put())) ||
      FAILED(persist->Save(stream.Get(), false)))
    ThrowCom(E_FAIL);
  // Reached only after a complete save, so a failed one leaves the live object's state as it was.
  live_.TakeState(MemoryStreamBytes(stream.Get()));
}

int CAddinPageHost::HelpContextId() const {
  // Without one of the add-in's, the host's own help.
  return helpContext_ != 0 ? static_cast<int>(helpContext_) : -1;
}
