// The site's check page (check.xsl with the common.xsl it includes) made in
// code: the export makes thousands of these pages, and the sheet, run by
// libxslt, costs some 250 us a page where this costs a few. The code reads
// the page's document as the sheet does and writes the bytes libxslt's HTML
// writer gives; it is used only while both sheets are the ones the program
// ships (a sheet the user edited is run as it is), and it gives up on a
// document it was not written for, which the sheet then makes.
#pragma once

#include <string>

namespace _data {

class XmlSaver;

// True when the sheet texts given are those of the program's own check.xsl
// and common.xsl, byte for byte.
bool IsShippedCheckSheet(const std::string& checkSheet, const std::string& commonSheet);

// The page check.xsl makes of the finalized document page ("Check" at its
// root), into html. False, with html unspecified, when the document holds
// something the code does not follow the sheet through.
bool MakeCheckPage(const XmlSaver& page, std::string& html);

}  // namespace _data
