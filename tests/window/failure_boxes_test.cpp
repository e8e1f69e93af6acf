// Which failing passes get a box: the rule every window follows, without a window.

#include "failure_boxes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A pass failing with a message, or the user closing the topmost box; and the box that opens
// in answer, if any.
struct Step {
  std::optional<std::string> failure;  // nothing: a box is closed
  // The message of the box this step must open; nothing when the failure is held back or no
  // failure waits for the freed place.
  std::optional<std::string> shown;
};

Step Fail(std::string message, std::optional<std::string> shown) {
  return {std::move(message), std::move(shown)};
}
Step Close(std::optional<std::string> shown) { return {std::nullopt, std::move(shown)}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
  // Each box shown adds one and each Close takes one away: three shown, then Close("e") keeps
  // three, and two more closes leave 1.
  int openAtEnd;
};

class FailureBoxesTest : public testing::TestWithParam<Case> {};

TEST_P(FailureBoxesTest, OpensBoxesUpToTheBoundAndShowsTheNewestHeldFailure) {
  static_assert(FailureBoxes::MostOpen == 3, "the cases below are written for three boxes");
  FailureBoxes boxes;
  int step = 0;
  for (const Step& s : GetParam().steps) {
    // The state carries over from step to step, so the order of a case's steps matters. An empty
    // message would still count as a failure, since only a missing one means a close.
    const auto shown = s.failure ? boxes.Failed(*s.failure) : boxes.Closed();
    // A mismatch does not end the case; the step number, counted from 0, tells which one differed
    // first.
    EXPECT_EQ(shown, s.shown) << "step " << step;
    ++step;
  }
  EXPECT_EQ(boxes.Open(), GetParam().openAtEnd);
}

const std::nullopt_t none = std::nullopt;

// Only the newest failure is held: with a, b and c open, d and then e arrive, so the first close
// shows e and the next shows nothing, as d was replaced. Showing a held failure fills the bound
// again, so a later one is held in turn. The last argument names each test after its case, so the
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rule, FailureBoxesTest,
    testing::Values(Case{"EachFailureUnderTheBoundOpensItsBox",
                         {Fail("a", "a"), Fail("b", "b"), Fail("c", "c")},
                         3},
                    Case{"FailuresBeyondTheBoundOpenNone",
                         {Fail("a", "a"), Fail("b", "b"), Fail("c", "c"), Fail("d", none),
                          Fail("e", none)},
                         3},
                    Case{"ClosingWithNothingHeldOpensNone",
                         {Fail("a", "a"), Close(none), Fail("b", "b"), Fail("c", "c"), Close(none)},
                         1},
                    Case{"ClosedBoxMakesWayForTheNewestHeldFailureOnly",
                         {Fail("a", "a"), Fail("b", "b"), Fail("c", "c"), Fail("d", none),
                          Fail("e", none), Close("e"), Close(none), Close(none)},
                         1},
                    Case{"FailureAfterTheHeldOneWasShownIsHeldAgain",
                         {Fail("a", "a"), Fail("b", "b"), Fail("c", "c"), Fail("d", none),
                          Close("d"), Fail("e", none), Close("e")},
                         3},
                    Case{"RoomMadeByClosingIsUsedByTheNextFailure",
                         {Fail("a", "a"), Fail("b", "b"), Fail("c", "c"), Close(none),
                          Fail("d", "d"), Fail("e", none)},
                         3}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
