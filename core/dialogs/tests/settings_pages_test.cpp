// What every check type's Settings page does alike inside the check dialog.
#include "core/dialogs/check_options/settings_pages.h"

#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/check_data.h"
#include "core/model/item_data.h"

namespace settings_page_test {

using SettingsPages = SettingsPageTest;

// OK validates without touching the check; the write-back, which comes
// only when every page agreed, changes just what the page shows, so what
// another page wrote before it stays.
TEST_F(SettingsPages, OkStoresNothingAndTheWriteBackOnlyWhatThePageShows) {
  struct Case {
    ObjectType type;
    std::unique_ptr<_data::BaseData> target;
    uint32_t shown;  // a property the page shows, changed on the page
  };
  Case cases[5];
  cases[0] = {otFtp, std::make_unique<_data::FtpData>(), _data::IDP_FTP_PORT};
  cases[1] = {otHttp, std::make_unique<_data::HttpData>(), _data::IDP_HTTP_PORT};
  cases[2] = {otPort, std::make_unique<_data::PortData>(), _data::IDP_PORT};
  cases[3] = {otNtService, std::make_unique<_data::NtServiceData>(), _data::IDP_NTS_FAIL_CONDITION};
  cases[4] = {otProcess, std::make_unique<_data::ProcessCheckData>(), _data::IDP_PROCESS_CHECK_USING};
  for (Case& c : cases) {
    _data::BaseData& target = *c.target;
    target.RegisterString("Description", _data::IDP_DESCRIPTION, false, -1, false);
    target.SetString(_data::IDP_DESCRIPTION, "before");
    // The service and the process pages need a name.
    target.SetString(_data::IDP_NTS_SERVICE_NAME, "cron");
    target.SetString(_data::IDP_PROCESS_NAME, "cron");
    auto& page = Make<ExDialog>(c.type, target);
    auto* field = page.Control(static_cast<int>(c.shown));
    ASSERT_NE(nullptr, field) << c.type;
    if (auto* combo = qobject_cast<QComboBox*>(field); combo != nullptr && !combo->isEditable()) {
      combo->setCurrentIndex(0);
    } else {
      Retype(field, "2");
    }
    const _data::NumberProperty old = target.GetNumberProp(c.shown);
    page.OnOk();
    EXPECT_TRUE(old == target.GetNumberProp(c.shown)) << c.type << ": OK alone stores nothing";

    target.SetString(_data::IDP_DESCRIPTION, "written by the General page");
    page.WriteBack();
    EXPECT_EQ(c.type == otNtService || c.type == otProcess ? 0 : 2, target.GetLong(c.shown)) << c.type;
    EXPECT_EQ("written by the General page", target.GetString(_data::IDP_DESCRIPTION)) << c.type;
  }
}

}  // namespace settings_page_test
