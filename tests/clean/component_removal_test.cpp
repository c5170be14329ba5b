// Component lists as users type them, and the mixtures less the share of listed components
// against the formula X - sum over k of a_k s_k.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "clean/component_removal.h"

namespace ica {

namespace {

// An empty `fault` means that the list was accepted. "2-4,3" names 3 twice and gives 2, 3, 4;
// "5,1,3-3" comes back sorted, its range with equal ends counting as one component.
TEST(ComponentList, NumbersAndRangesInAscendingOrderEachOnce) {
  struct Case {
    const char* text;
    std::vector<int> components;
  };
  const Case cases[] = {
      {"1", {1}}, {"1,4-5", {1, 4, 5}}, {"5,1,3-3", {1, 3, 5}}, {"2-4,3", {2, 3, 4}}, {"007", {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ComponentList list = parse_component_list(c.text);
    EXPECT_EQ(list.fault, "");
    EXPECT_EQ(list.components, c.components);
  }
}

// A refused list yields no components at all: in "1,0-2" the leading 1 is valid, yet the result
// must be empty.
TEST(ComponentList, WhatIsNoListIsRefusedWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Most reasons quote the faulty item first and then the whole list, so "1," reports the empty
  // item after its comma. A number too large for a 32-bit int is refused like any other bad item,
  // not wrapped round.
  const Case cases[] = {
      {"", "an empty list of components"},
      {"0", "component 0 in '0': components count from 1"},
      {"1,0-2", "component 0 in '1,0-2': components count from 1"},
      {"x", "'x' in 'x' is not a component number or a range FROM-TO of them"},
      {"1,", "'' in '1,' is not a component number or a range FROM-TO of them"},
      {"-1", "'-1' in '-1' is not a component number or a range FROM-TO of them"},
      {"2-", "'2-' in '2-' is not a component number or a range FROM-TO of them"},
      {"1.5", "'1.5' in '1.5' is not a component number or a range FROM-TO of them"},
      {" 1", "' 1' in ' 1' is not a component number or a range FROM-TO of them"},
      {"1-2-3", "'1-2-3' in '1-2-3' is not a component number or a range FROM-TO of them"},
      {"99999999999",
       "'99999999999' in '99999999999' is not a component number or a range "
       "FROM-TO of them"},
      {"5-2", "range '5-2' in '5-2' runs backwards"},
      {"1-2000000", "range '1-2000000' names more components than any S has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ComponentList list = parse_component_list(c.text);
    EXPECT_EQ(list.fault, c.reason);
    EXPECT_TRUE(list.components.empty());
  }
}

TEST(ComponentList, TheFirstComponentBeyondTheCount) {
  const ComponentList list = parse_component_list("2,5-6");
  // The list is 2, 5, 6. The result is the smallest component above the count, so a count of 4
  // gives 5, not 6; 0 can stand for "none" because components count from 1.
  EXPECT_EQ(component_beyond(list, 6), 0);
  EXPECT_EQ(component_beyond(list, 5), 6);
  EXPECT_EQ(component_beyond(list, 4), 5);
  EXPECT_EQ(component_beyond(list, 1), 2);
}

// These mixtures are not A times S (its first element is -2.75, not 1), so subtracting the listed
// share and rebuilding from the other components give different results, and only the subtraction
// passes.
TEST(ComponentRemoval, TheMixturesLessTheShareOfTheListedComponents) {
  Separation separation;
  separation.mixtures = itpp::mat("1 2 3 4; 5 6 7 8; -1 0 1 2");
  separation.mixing = itpp::mat("1 0.5 -2; 0 1 1; 3 -1 0.25");
  separation.components = itpp::mat("1 -1 2 0; 0.5 4 -3 1; 2 2 -2 -1");
  const itpp::mat& x = separation.mixtures;
  const itpp::mat& a = separation.mixing;
  const itpp::mat& s = separation.components;
  struct Case {
    std::vector<int> components;
  };
  const Case cases[] = {{{1}}, {{2}}, {{1, 3}}, {{1, 2, 3}}};
  for (const Case& c : cases) {
    itpp::mat share(3, 4);
    // The sized constructor leaves the elements unset, and the loop below only adds to them.
    share.zeros();
    // Components count from 1 and matrix indices from 0, so component k is column k - 1 of A times
    // row k - 1 of S, a 3 x 4 matrix.
    for (int k : c.components) share += itpp::outer_product(a.get_col(k - 1), s.get_row(k - 1));
    const itpp::mat removed = without_components(separation, c.components, false);
    const itpp::mat kept = without_components(separation, c.components, true);
    // The sizes are asserted, not merely expected, because the loops below index both results up
    // to 3 x 4.
    ASSERT_EQ(removed.rows(), 3);
    ASSERT_EQ(removed.cols(), 4);
    ASSERT_EQ(kept.rows(), 3);
    ASSERT_EQ(kept.cols(), 4);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(::testing::Message() << "components " << c.components.size() << " row " << row
                                          << " column " << column);
        EXPECT_DOUBLE_EQ(removed(row, column), x(row, column) - share(row, column));
        EXPECT_DOUBLE_EQ(kept(row, column), share(row, column));
      }
    }
  }
  // Removing every component of an exact separation leaves nothing.
  separation.mixtures = a * s;
  const itpp::mat rest = without_components(separation, {1, 2, 3}, false);
  for (int row = 0; row < 3; ++row) {
    // An absolute tolerance, because the subtractions may round differently from the matrix
    // product and leave a tiny remainder, and closeness relative to 0 would allow none.
    for (int column = 0; column < 4; ++column) EXPECT_NEAR(rest(row, column), 0, 1e-12);
  }
}

}  // namespace

}  // namespace ica
