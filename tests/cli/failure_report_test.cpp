// Every operation that can fail, and what zarvok-reserve makes of it: the exit status and the
// line on stderr.

#include "failure_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "exit_status.h"
#include "platform/error.h"

namespace {

using platform::Error;
using platform::Operation;

// One failure and the report expected for it. The rows differ in the operation, the path and the
// cause, while the test passes the same source file for all of them.
struct Row {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores, or GoogleTest rejects it.
  const char* name;
  // The cause is either an errno value, which the expected line shows as the system's wording, or
  // a ready text such as "source changed", which it shows as it stands.
  Error failure;
  int status;
  // Compared whole, without a program name or a line break at the end. Empty means that the
  // failure is not worth a line, as with the record, where the status also stays ExitAllReserved.
  std::string line;
};

// Denied is the refusal that must say whose it was; EIO needs no side.
const Row Rows[] = {
    {"ReadingTheSource", Error(Operation::ReadSource, "/s/a.pas", EACCES), tools::ExitSomeFailed,
     "cannot copy /s/a.pas: cannot read it: Permission denied"},
    {"TheSourceChanging", Error(Operation::ReadSource, "/s/a.pas", "source changed"),
     tools::ExitSomeFailed, "cannot copy /s/a.pas: source changed"},
    {"WritingTheCopy", Error(Operation::WriteCopy, "/r/a.pas", EACCES), tools::ExitSomeFailed,
     "cannot copy /s/a.pas: cannot write into the reserve folder: Permission denied"},
    {"WritingTheCopyOnAFullDisk", Error(Operation::WriteCopy, "/r/a.pas", ENOSPC),
     tools::ExitSomeFailed, "cannot copy /s/a.pas: No space left on device"},
    {"FlushingTheCopy", Error(Operation::FlushCopy, "/r/a.pas", EIO), tools::ExitSomeFailed,
     "cannot copy /s/a.pas: Input/output error"},
    {"FlushingTheCopyRefused", Error(Operation::FlushCopy, "/r/a.pas", EPERM),
     tools::ExitSomeFailed,
     "cannot copy /s/a.pas: cannot write into the reserve folder: Operation not permitted"},
    {"InstallingTheCopy", Error(Operation::InstallCopy, "/r/a.pas", EACCES), tools::ExitSomeFailed,
     "cannot copy /s/a.pas: cannot write into the reserve folder: Permission denied"},
    {"ReleasingAReplacedCopy", Error(Operation::ReleaseReplaced, "/r/a.pas", EIO),
     tools::ExitSomeFailed, "cannot release the old copy replaced by /r/a.pas: Input/output error"},
    {"MakingTheReserveFolderDurable", Error(Operation::FlushFolder, "/r", EIO),
     tools::ExitSomeFailed,
     "cannot make the copies in the reserve folder /r durable: Input/output error"},
    {"CreatingTheReserveFolder", Error(Operation::CreateFolder, "/r", ENOENT),
     tools::ExitNoReserveFolder, "cannot create the reserve folder /r: No such file or directory"},
    {"OpeningTheSourceFolder", Error(Operation::OpenFolder, "/s", ENOTDIR),
     tools::ExitSourceUnreadable, "cannot read the source folder /s: Not a directory"},
    {"ReadingTheSourceFolder", Error(Operation::ReadFolder, "/s", EIO), tools::ExitSourceUnreadable,
     "cannot read the source folder /s: Input/output error"},
    // The record only spares the next run work.
    {"ReadingTheRecord", Error(Operation::ReadFile, "/c/record", EIO), tools::ExitAllReserved, ""},
    {"WritingTheRecord", Error(Operation::WriteFile, "/c/record", ENOSPC), tools::ExitAllReserved,
     ""},
    {"WritingStandardOutput", Error(Operation::WriteOutput, "", ENOSPC), tools::ExitOutputFailed,
     "cannot write standard output: No space left on device"},
    // What is printed cannot split the line or reach the terminal raw.
    {"NamesEscaped", Error(Operation::ReleaseReplaced, "/r/a\n.pas", EIO), tools::ExitSomeFailed,
     "cannot release the old copy replaced by /r/a\\n.pas: Input/output error"},
};

// Holds no state; it only ties the Row parameter to the tests, so each row runs on its own and one
// failing row does not hide the others.
class FailureReportTest : public testing::TestWithParam<Row> {};

TEST_P(FailureReportTest, GivesTheStatusAndLineOfTheOperation) {
  const Row& row = GetParam();
  // The second argument is the source file being copied. Lines about a copy name it rather than
  // the path in the error: WriteCopy on /r/a.pas with ENOSPC must give "cannot copy /s/a.pas: No
  // space left on device". Rows about a folder or a replaced copy expect the error's own path
  // instead.
  const tools::FailureReport report = tools::ReportOf(row.failure, "/s/a.pas");
  // Expectations, not assertions, so that a wrong status still lets the line be compared.
  EXPECT_EQ(report.status, row.status);
  EXPECT_EQ(report.line, row.line);
}

// The generator names tests after their rows instead of numbering them, as in
// Each/FailureReportTest.GivesTheStatusAndLineOfTheOperation/NamesEscaped, so a filter keeps its
// meaning when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Each, FailureReportTest, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
