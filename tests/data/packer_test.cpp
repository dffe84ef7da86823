// The packer the background pass keeps from file to file: the small forms
// it gives are LargeToSmall's, whatever the order and sizes of the forms,
// and its check accepts a packed form only when it unpacks to every byte of
// the large form.
#include <gtest/gtest.h>

#include <functional>

#include "core/bytes.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"

namespace {

using fixtures::Bytes;

Bytes DiveForm(int Samples, int Seed) {
  fixtures::X1Dive d;
  for (int i = 0; i < Samples; ++i)
    d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>((37 * i * Seed) % 5000), 200));
  return fixtures::X1LargeForm(d);
}

// Changes the deflate data of a small form and masks them again for their
// new length, as a packer that wrote them so would have.
void Remasked(Bytes& Small, const std::function<void(Bytes&)>& Change) {
  Bytes d(Small.begin(), Small.end() - 4);
  ApplyMask(d);
  Change(d);
  ApplyMask(d);
  d.resize(d.size() + 4);
  PutLE32(d.data() + d.size() - 4, SmallFormTag);
  Small = d;
}

}  // namespace

TEST(Packer, GivesLargeToSmallsBytesFormAfterForm) {
  // Sizes that grow and shrink, so that kept buffers and streams are
  // reused at every size.
  const std::vector<Bytes> forms = {DiveForm(60, 1), Bytes{1, 2, 3}, DiveForm(3000, 2), DiveForm(10, 3),
                                    Bytes(70000, 0x5A), DiveForm(600, 4), Bytes{9}};
  TPacker packer;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    TMemoryStream small{0xEE};  // whatever it held is replaced
    ASSERT_TRUE(packer.Pack(forms[i], small)) << i;
    EXPECT_EQ(small, fixtures::PackSmall(forms[i])) << i;
    EXPECT_TRUE(packer.UnpacksTo(small, forms[i])) << i;
  }
}

TEST(Packer, RefusesFormsThatAlreadyEndInATag) {
  const Bytes large = DiveForm(40, 5);
  Bytes import = fixtures::PackSmall(large);
  PutLE32(import.data() + import.size() - 4, ImportFormTag);
  TPacker packer;
  for (const Bytes& tagged : {fixtures::PackSmall(large), import}) {
    TMemoryStream out{1, 2, 3};
    EXPECT_FALSE(packer.Pack(tagged, out));
    EXPECT_TRUE(out.empty());
  }
}

TEST(Packer, CheckFindsEveryDifference) {
  const Bytes large = DiveForm(200, 6);
  const Bytes small = fixtures::PackSmall(large);
  const std::size_t p = small.size() - 4;  // deflate data before the tag
  struct Case {
    const char* name;
    std::function<void(Bytes& Small, Bytes& Large)> change;
    bool same;
  };
  const std::vector<Case> cases = {
      {"as packed", [](Bytes&, Bytes&) {}, true},
      {"a bit of the deflate data flipped", [&](Bytes& s, Bytes&) { s[p / 2] ^= 0x40; }, false},
      {"a bit of the first (masked) word flipped", [](Bytes& s, Bytes&) { s[1] ^= 0x01; }, false},
      {"the large form's last byte differs", [](Bytes&, Bytes& l) { l.back() ^= 0x01; }, false},
      {"the large form's first byte differs", [](Bytes&, Bytes& l) { l.front() ^= 0x80; }, false},
      {"the large form one byte longer", [](Bytes&, Bytes& l) { l.push_back(0); }, false},
      {"the large form one byte shorter", [](Bytes&, Bytes& l) { l.pop_back(); }, false},
      {"a stray byte between the deflate data and the tag (masked for the new length)",
       [&](Bytes& s, Bytes&) { Remasked(s, [&](Bytes& d) { d.push_back(0); }); }, false},
      {"the deflate data cut short (masked for the new length)",
       [&](Bytes& s, Bytes&) { Remasked(s, [](Bytes& d) { d.pop_back(); }); }, false},
      {"a stray byte masked as for the old length",
       [&](Bytes& s, Bytes&) { s.insert(s.begin() + static_cast<std::ptrdiff_t>(p), 0); }, false},
      {"the import tag in place of the small one",
       [&](Bytes& s, Bytes&) { PutLE32(s.data() + p, ImportFormTag); }, false},
      {"no tag at all", [](Bytes& s, Bytes&) { s.resize(s.size() - 4); }, false},
      {"nothing but the tag", [](Bytes& s, Bytes&) { s.erase(s.begin(), s.end() - 4); }, false},
  };
  TPacker packer;  // one for all cases: a failed check leaves it usable
  for (const auto& c : cases) {
    Bytes s = small, l = large;
    c.change(s, l);
    const Bytes before = s;
    EXPECT_EQ(packer.UnpacksTo(s, l), c.same) << c.name;
    EXPECT_EQ(s, before) << c.name;  // the packed form is not touched
  }
  EXPECT_TRUE(packer.UnpacksTo(small, large));
}
