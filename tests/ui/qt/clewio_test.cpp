#include "ClewIO.h"

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "fake_desktop.h"

namespace {

const QString Address = QStringLiteral("https://example.org/zarvok?page=1&lang=en");
const QString ErrorText = QStringLiteral("Can not to visit Web-site");

class ShellOpenTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    // The answerer holds this fixture's address, so TearDown has to take it out before boxes is
    // destroyed.
    Dialogs::SetBoxAnswerer([this](const Dialogs::BoxRequest& request) {
      boxes.push_back(request);
      return Dialogs::IdOk;
    });
  }
  void TearDown() override { Dialogs::SetBoxAnswerer({}); }

  FakeDesktop desktop;
  std::vector<Dialogs::BoxRequest> boxes;
};

TEST_F(ShellOpenTargetTest, ShowsNoBoxWhenTheTargetOpens) {
  desktop.AddOpener("exit 0");

  ShellOpenTarget(Address, ErrorText);

  EXPECT_TRUE(boxes.empty());
  const auto run = desktop.TakeRun(desktop.OpenerPath());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, std::vector<std::string>{Address.toStdString()});
}

TEST_F(ShellOpenTargetTest, ShowsTheErrorTextAndTheTargetWhenNothingOpensIt) {
  struct Case {
    const char* name;
    std::optional<std::string> openerEnding;  // none: no opener on PATH
    QString target;
  };
  // The cases share one desktop and run in order: "missing file" has to add the opener again after
  // "no opener" removed it. Its opener would exit with 0, so the error box there comes from the
  // target's absence.
  const std::vector<Case> cases = {
      {"no handler", "exit 3", Address},
      {"action failed", "exit 4", Address},
      {"no opener", std::nullopt, Address},
      {"missing file", "exit 0", QString::fromStdString(desktop.Path("missing.txt"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    if (c.openerEnding) {
      desktop.AddOpener(*c.openerEnding);
    } else {
      std::filesystem::remove(desktop.OpenerPath());
      desktop.HidePrograms();
    }

    ShellOpenTarget(c.target, ErrorText);

    // Stops here on an empty list, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, Dialogs::BoxKind::Error);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].text, ErrorText + "\n" + c.target);
  }
}

TEST(ShellRunFileTest, HandsItsTextsOverInUtf8) {
  const FakeDesktop desktop;
  const std::string program = desktop.Path("prögram");
  desktop.WriteFake(program, "exit 0");
  const std::string folder = desktop.Path("Ördner");
  std::filesystem::create_directory(folder);

  // The quotes group words and are not passed on: three words arrive as two arguments.
  const int result =
      ShellRunFile(QString::fromStdString(program), QStringLiteral("\"Grüße aus\" Zürich"),
                   QString::fromStdString(folder), 5);

  // As with ShellExecute, results up to 32 are errors.
  EXPECT_GT(result, 32);
  const auto run = desktop.TakeRun(program);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"Grüße aus", "Zürich"}));
  EXPECT_EQ(run->folder, folder);
}

}  // namespace
