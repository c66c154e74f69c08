// The Quenby module: the CVQuenby check class, its class factory and the
// module's entry points. Nothing here lets an exception out.
#include "addins/quenby/quenby.h"

#include <iterator>
#include <string>

#include "addins/common/addin_skeleton.h"
#include "addins/quenby/printer.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

using namespace quenby;

// Ties one status bit to the words that follow "The printer's status: " in the failure text. An
// entry's place in the table is its identity: the same index picks the entry in
// Settings::selectors and the k-prefixed enumerator in CVQuenby, so moving a row here alone would
// pair a setting with another condition.
struct Selector {
  uint32_t bit;
  const char* text;
};

// In id order, matching QUENBY_SELECTORS.
constexpr Selector kSelectors[] = {
    {PRINTER_STATUS_BUSY, "is busy"},
    {PRINTER_STATUS_DOOR_OPEN, "door is open"},
    {PRINTER_STATUS_ERROR, "in an error state"},
    {PRINTER_STATUS_INITIALIZING, "is initializing"},
    {PRINTER_STATUS_NO_TONER, "is out of toner"},
    {PRINTER_STATUS_NOT_AVAILABLE, "is not available for printing"},
    {PRINTER_STATUS_OFFLINE, "is offline"},
    {PRINTER_STATUS_OUT_OF_MEMORY, "has run out of memory"},
    {PRINTER_STATUS_OUTPUT_BIN_FULL, "printer's output bin is full"},
    {PRINTER_STATUS_PAGE_PUNT, "cannot print the current page"},
    {PRINTER_STATUS_USER_INTERVENTION, "has an error that requires the user to do something"},
    {PRINTER_STATUS_PAPER_JAM, "paper is jammed in the printer"},
    {PRINTER_STATUS_PAPER_OUT, "is out of paper"},
    {PRINTER_STATUS_PAPER_PROBLEM, "has a paper problem"},
    {PRINTER_STATUS_PAUSED, "is paused"},
    {PRINTER_STATUS_PENDING_DELETION, "is deleting a print job"},
    {PRINTER_STATUS_POWER_SAVE, "is in power save mode"},
    {PRINTER_STATUS_PRINTING, "is printing"},
    {PRINTER_STATUS_PROCESSING, "is processing a print job"},
    {PRINTER_STATUS_SERVER_UNKNOWN, "is unknown"},
    {PRINTER_STATUS_TONER_LOW, "is low on toner"},
};
constexpr size_t kSelectorCount = std::size(kSelectors);
#define QUENBY_COUNT_SELECTOR(name) +1
// The macro turns the name list into 0 +1 +1 and so on, 21 in total. This compares counts and not
// order, so two swapped rows would still compile.
static_assert(kSelectorCount == 0 QUENBY_SELECTORS(QUENBY_COUNT_SELECTOR));
#undef QUENBY_COUNT_SELECTOR
// "HasAnErrorThatRequiresTheUserToDoSomething" (id 16) is stored last.
constexpr size_t kStoredLast = 10;

// The defaults switch both tests off. A check left like this still has to reach its printer,
// because TestPrinter queries before it looks at the switches.
struct Settings {
  addin::Text printerName;  // an unset name differs from an empty one
  VARIANT_BOOL checkStatus = VARIANT_FALSE;
  VARIANT_BOOL checkJobs = VARIANT_FALSE;
  int32_t checkJobCondition = cjcFailIfLess;
  int32_t jobCount = 0;
  VARIANT_BOOL selectors[kSelectorCount] = {};

  // The order of these calls is the stored format: name, two flags, two numbers, then the
  // selectors with ids 6 to 15, 17 to 26 and finally 16. Read has to follow any change made here,
  // or saved settings land in the wrong fields.
  void Write(addin::StreamWriter& out) const {
    out.Text(printerName);
    out.Flag(checkStatus);
    out.Flag(checkJobs);
    out.Int(checkJobCondition);
    out.Int(jobCount);
    for (size_t i = 0; i < kSelectorCount; ++i)
      if (i != kStoredLast) out.Flag(selectors[i]);
    out.Flag(selectors[kStoredLast]);
  }
  void Read(addin::StreamReader& in) {
    printerName = in.Text();
    checkStatus = in.Flag();
    checkJobs = in.Flag();
    checkJobCondition = in.Int();
    jobCount = in.Int();
    // Values are matched by position. The eleventh selector flag in the stream therefore belongs
    // to index 11 (id 17), and index 10 (id 16) is filled after the loop.
    for (size_t i = 0; i < kSelectorCount; ++i)
      if (i != kStoredLast) selectors[i] = in.Flag();
    selectors[kStoredLast] = in.Flag();
  }
};

// ---- the check ----

bool IsSet(VARIANT_BOOL v) { return v == VARIANT_TRUE; }

// Throws bastrel::SystemError when the printer cannot be read and a text
// when a test fails.
void TestPrinter(const Settings& s) {
  // An unset name is queried as an empty one, which is refused as an invalid name.
  const PrinterInfo info = QueryPrinter(s.printerName.value_or(""));
  // The throw ends the check at the first selected condition in table order, so further conditions
  // and the job count go unreported.
  if (IsSet(s.checkStatus))
    for (size_t i = 0; i < kSelectorCount; ++i)
      if (IsSet(s.selectors[i]) && (info.status & kSelectors[i].bit))
        throw bastrel::Format("The printer's status: %s", kSelectors[i].text);
  if (IsSet(s.checkJobs)) {
    // Both comparisons are strict: 2 jobs against a limit of 2 pass either way. A stored condition
    // other than the two constants, such as 9, matches neither branch and tests nothing.
    if (s.checkJobCondition == cjcFailIfLess && info.jobs < s.jobCount)
      throw bastrel::Format("Number of jobs (%d) is %s then %d", info.jobs, "less", s.jobCount);
    if (s.checkJobCondition == cjcFailIfMore && info.jobs > s.jobCount)
      throw bastrel::Format("Number of jobs (%d) is %s then %d", info.jobs, "more", s.jobCount);
  }
}

// ---- the check object ----

class CVQuenby final : public addin::CheckObject<CVQuenby, ICVQuenby, kQuenby, Settings> {
 public:
  // ---- ICVQuenby ----
  HRESULT get_PrinterName(BSTR* value) override { return GetText(&Settings::printerName, value); }
  // A null pointer unsets the name, while "" stores an empty one.
  HRESULT put_PrinterName(const char* value) override { return PutText(&Settings::printerName, value); }
  HRESULT get_CheckStatus(VARIANT_BOOL* value) override { return Get(&Settings::checkStatus, value); }
  HRESULT put_CheckStatus(VARIANT_BOOL value) override { return Put(&Settings::checkStatus, value); }
  HRESULT get_CheckJobs(VARIANT_BOOL* value) override { return Get(&Settings::checkJobs, value); }
  HRESULT put_CheckJobs(VARIANT_BOOL value) override { return Put(&Settings::checkJobs, value); }
  HRESULT get_CheckJobCondition(int32_t* value) override { return Get(&Settings::checkJobCondition, value); }
  HRESULT put_CheckJobCondition(int32_t value) override { return Put(&Settings::checkJobCondition, value); }
  HRESULT get_JobCount(int32_t* value) override { return Get(&Settings::jobCount, value); }
  HRESULT put_JobCount(int32_t value) override { return Put(&Settings::jobCount, value); }
// For IsPaused this defines get_IsPaused and put_IsPaused, both working on index kIsPaused. The
// enumerators may be declared further down because member bodies see the complete class.
#define QUENBY_DEFINE_SELECTOR(name)                                                       \
  HRESULT get_##name(VARIANT_BOOL* value) override { return GetSelector(k##name, value); } \
  HRESULT put_##name(VARIANT_BOOL value) override { return PutSelector(k##name, value); }
  QUENBY_SELECTORS(QUENBY_DEFINE_SELECTOR)
#undef QUENBY_DEFINE_SELECTOR

 private:
#define QUENBY_INDEX_SELECTOR(name) k##name,
  // Numbers the names from 0 in list order, so kIsBusy is 0 and kIsPaused is 14; adding 6 gives
  // the id.
  enum : size_t { QUENBY_SELECTORS(QUENBY_INDEX_SELECTOR) };
#undef QUENBY_INDEX_SELECTOR

  // The index is not range-checked; the callers are the generated accessors, which pass
  // enumerators.
  HRESULT GetSelector(size_t index, VARIANT_BOOL* out) const {
    return GetWith(out, [index](const Settings& s) { return s.selectors[index]; });
  }
  HRESULT PutSelector(size_t index, VARIANT_BOOL value) {
    return Changing([&](Settings& s) { s.selectors[index] = value; });
  }

  // An unset and an empty name both read "Printer <>".
  std::string TargetText(const Settings& s) const override {
    return bastrel::Format("Printer <%s>", s.printerName.value_or("").c_str());
  }
  void RunCheck() override { TestPrinter(Snapshot()); }
  // The printer check's error information names its version-independent
  // ProgID.
  void Error(const char* message, uint32_t) override { addin::FailWithErrorInfo(kQuenbyProgId, message); }
};

}  // namespace

// Stands outside the unnamed namespace, whose names have internal linkage: a host finds entry
// points such as DllGetClassObject by name in the loaded library.
ADDIN_MODULE_ENTRY_POINTS(CVQuenby)
