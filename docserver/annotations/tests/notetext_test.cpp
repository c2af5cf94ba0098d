// The rule of a note's texts between the form, annot.anx and the pages.
#include "docserver/annotations/notetext.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(NoteText, StoredInTheCodePageWithReferencesForTheRest) {
  struct Case {
    const char* sent;
    const char* stored;
  } cases[] = {
      // Latin-1 letters stay; windows-1252's own characters, sent as the
      // bytes 0x80 to 0x9F, become the references of what they stand for.
      {"\xE9 \xDF \x80", "\xE9 \xDF &#8364;"},
      {"\x91quoted\x92 \x96 \x85", "&#8216;quoted&#8217; &#8211; &#8230;"},
      {"\x9F\x8A\x9E", "&#376;&#352;&#382;"},
      // Its unused places are the C1 controls.
      {"\x81\x8D\x8F\x90\x9D", "&#129;&#141;&#143;&#144;&#157;"},
      // What the browser sent as a reference, and markup, stay as sent.
      {"&#8594; < & \" ' &amp;", "&#8594; < & \" ' &amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(storedNoteText(c.sent, false), c.stored) << c.sent;
  // In EUC-JP every byte is the code page's.
  EXPECT_EQ(storedNoteText("\xA4\xA2\x8E\xB1", true), "\xA4\xA2\x8E\xB1");
}

TEST(NoteText, ShownAsTheCharactersStored) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"\xE9 \xDF &#8364;", "\xE9 \xDF &#8364;"},
      {"< & \" '", "&lt; &amp; &quot; &#39;"},
      {"&#x2192;; &amp; &#xD800; &#0; &#12345678; &#x41 &#65;",
       "&#x2192;; &amp;amp; &amp;#xD800; &amp;#0; &amp;#12345678; &amp;#x41 &#65;"},
      // No later pass of the page may read typed text as a link or a place.
      {"voz:/kivo?AC=X @KIVO@", "voz&#58;/kivo?AC=X &#64;KIVO&#64;"},
      // A note stored with the bytes themselves shows what was typed.
      {"\x80 \x93x\x94", "&#8364; &#8220;x&#8221;"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownNoteText(c.text, false), c.shown) << c.text;
  EXPECT_EQ(shownNoteText("\xA4\xA2\x8E\xB1<", true), "\xA4\xA2\x8E\xB1&lt;");
}

}  // namespace
}  // namespace kivo
