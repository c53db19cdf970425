#include "internal/extractors/dotnetextractor/xmltok.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::dotnetextractor::xmltok {
namespace {

using ::testing::HasSubstr;

// One line per token: "<space|local a=space|local:value ...", "</space|local",
// "text:...".
std::vector<std::string> xmltokTestLines(const Result& r) {
  std::vector<std::string> out;
  for (const auto& t : r.tokens) {
    switch (t.kind) {
      case Kind::start: {
        std::string line = "<" + t.name.space + "|" + t.name.local;
        for (const auto& a : t.attrs) line += " " + a.name.space + "|" + a.name.local + "=" + a.value;
        out.push_back(line);
        break;
      }
      case Kind::end:
        out.push_back("</" + t.name.space + "|" + t.name.local);
        break;
      case Kind::text:
        out.push_back("text:" + t.text);
        break;
    }
  }
  return out;
}

TEST(XmlTok, ResolvesNamespacesInScopeAndInDocumentOrder) {
  Result r = Read(
      "<Root xmlns=\"urn:d\" xmlns:a=\"urn:a\" a:x=\"1\" y=\"2\">"
      "<a:One/>"
      "<Two xmlns:a=\"urn:inner\" xmlns=\"\"><a:Three/></Two>"
      "<a:Four/>"
      "<u:Five u:z=\"3\"/>"
      "<xml:Six xml:lang=\"en\"/>"
      "</Root>");
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(xmltokTestLines(r),
            (std::vector<std::string>{
                "<urn:d|Root |xmlns=urn:d xmlns|a=urn:a urn:a|x=1 |y=2",
                "<urn:a|One",
                "</urn:a|One",
                // Redeclared prefix and an undeclared default in a child scope.
                "<|Two xmlns|a=urn:inner |xmlns=",
                "<urn:inner|Three",
                "</urn:inner|Three",
                "</|Two",
                // The outer bindings are back once the child has closed.
                "<urn:a|Four",
                "</urn:a|Four",
                // An undeclared prefix stays as the namespace.
                "<u|Five u|z=3",
                "</u|Five",
                "<http://www.w3.org/XML/1998/namespace|Six http://www.w3.org/XML/1998/namespace|lang=en",
                "</http://www.w3.org/XML/1998/namespace|Six",
                "</urn:d|Root",
            }));
  EXPECT_EQ(r.tokens[1].name.qualified, "a:One");
}

TEST(XmlTok, CharacterDataBetweenTwoTagsIsOneToken) {
  // Expat hands this over in several pieces (line ends, references, CDATA).
  Result r = Read("<r>a &amp; b\r\nc&#65;<![CDATA[<d>]]>e<x/>tail</r>");
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(xmltokTestLines(r),
            (std::vector<std::string>{"<|r", "text:a & b\ncA<d>e", "<|x", "</|x", "text:tail", "</|r"}));
}

TEST(XmlTok, DeclaredEncodingIsAcceptedAndBytesKept) {
  for (const char* enc : {"ISO-8859-1", "utf-16", "windows-1252"}) {
    Result r = Read(std::string("<?xml version=\"1.0\" encoding=\"") + enc + "\"?><r a=\"\xc3\xa9\">\xc3\xa9</r>");
    ASSERT_TRUE(r.complete) << enc << ": " << r.error;
    EXPECT_EQ(xmltokTestLines(r), (std::vector<std::string>{"<|r |a=\xc3\xa9", "text:\xc3\xa9", "</|r"})) << enc;
  }
}

TEST(XmlTok, StopsAtTheFirstErrorKeepingWhatCameBefore) {
  struct Case {
    const char* doc;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Truncated inside a tag.
      {"<P><I a=\"1\"/><I a=\"2", {"<|P", "<|I |a=1", "</|I"}},
      // Truncated inside character data: the text read so far stays.
      {"<P><V>13.0", {"<|P", "<|V", "text:13.0"}},
      // A mismatched end tag.
      {"<P><A>x</B><C/></P>", {"<|P", "<|A", "text:x"}},
      // Bytes that are not UTF-8 (a Latin-1 file) end the read there.
      {"<P><A>ok</A><B>caf\xe9</B><C/></P>", {"<|P", "<|A", "text:ok", "</|A", "<|B", "text:caf"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Result r = Read(c.doc);
    EXPECT_FALSE(r.complete) << c.doc;
    EXPECT_THAT(r.error, HasSubstr("line ")) << c.doc;
    EXPECT_EQ(xmltokTestLines(r), c.want) << c.doc;
  }
}

TEST(XmlTok, AnEntityDeclarationEndsTheRead) {
  // Nested expansion: a billion "lol"s if the declarations were honoured.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&l" + std::to_string(i - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<r>&l9;</r>";
  const std::string external =
      "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]><r>&ext;</r>";
  const std::string parameter =
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><r/>";
  for (const std::string& doc : {bomb, external, parameter}) {
    Result r = Read(doc);
    EXPECT_FALSE(r.complete);
    EXPECT_THAT(r.error, HasSubstr("entity declarations are not read"));
    EXPECT_TRUE(r.tokens.empty());
  }
}

TEST(XmlTok, AnExternalSubsetIsNeverLoaded) {
  // The DTD would define e; unread, the reference is skipped and the read
  // goes on.
  Result r = Read("<!DOCTYPE r SYSTEM \"file:///etc/hostname\"><r><a/>&e;<b/></r>");
  EXPECT_EQ(xmltokTestLines(r), (std::vector<std::string>{"<|r", "<|a", "</|a", "<|b", "</|b", "</|r"}));
}

}  // namespace
}  // namespace tarvo::dotnetextractor::xmltok
