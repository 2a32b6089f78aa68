#include "onvif/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using onvif::ReadXml;
using onvif::XmlElement;

// Small replies as cameras send them, each with the value a reader must find.
TEST(XmlReader, FindsValuesByLocalName) {
  struct Case {
    const char* what;
    std::string xml;
    std::initializer_list<std::string_view> path;  // below the Body
    std::string value;
  };
  const std::string envelope = R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>)";
  const Case cases[] = {
      {"declared prefixes", envelope + R"(<trt:R xmlns:trt="x"><tt:Uri xmlns:tt="y">rtsp://a/b</tt:Uri></trt:R></s:Body></s:Envelope>)",
       {"R", "Uri"}, "rtsp://a/b"},
      {"undeclared prefixes", R"(<SOAP-ENV:Envelope><SOAP-ENV:Body><ns2:R><ns9:Uri>rtsp://a/b</ns9:Uri></ns2:R></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       {"R", "Uri"}, "rtsp://a/b"},
      {"no prefixes", R"(<Envelope><Body><R><Uri>rtsp://a/b</Uri></R></Body></Envelope>)", {"R", "Uri"}, "rtsp://a/b"},
      {"&amp; in a value", envelope + R"(<R><Uri>rtsp://a/b?c=1&amp;d=2</Uri></R></s:Body></s:Envelope>)",
       {"R", "Uri"}, "rtsp://a/b?c=1&d=2"},
      {"line breaks and spaces around a value", envelope + "<R><Uri>\r\n   rtsp://a/b\n\t</Uri></R></s:Body></s:Envelope>",
       {"R", "Uri"}, "rtsp://a/b"},
      {"CDATA", envelope + "<R><Uri><![CDATA[rtsp://a/b?c=1&d=2]]></Uri></R></s:Body></s:Envelope>", {"R", "Uri"},
       "rtsp://a/b?c=1&d=2"},
      {"a wrong encoding declaration", R"(<?xml version="1.0" encoding="ISO-8859-1"?><Envelope><Body><R><Name>Caméra</Name></R></Body></Envelope>)",
       {"R", "Name"}, "Caméra"},
      {"character references", envelope + "<R><Name>A&#x20;&#66;</Name></R></s:Body></s:Envelope>", {"R", "Name"},
       "A B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<XmlElement> root = ReadXml(c.xml);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->name, "Envelope");
    const XmlElement* body = root->Child("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->TextAt(c.path), c.value);
  }
}

TEST(XmlReader, RefusesWhatItMustNotRead) {
  std::string deep;
  for (int i = 0; i < onvif::kDeepestElement + 1; ++i) deep += "<a>";
  for (int i = 0; i < onvif::kDeepestElement + 1; ++i) deep += "</a>";
  std::string shallowEnough;
  for (int i = 0; i < onvif::kDeepestElement; ++i) shallowEnough += "<a>";
  for (int i = 0; i < onvif::kDeepestElement; ++i) shallowEnough += "</a>";
  const std::string large = "<a>" + std::string(onvif::kLargestDocument, 'x') + "</a>";
  struct Case {
    const char* what;
    std::string xml;
    bool read;
  };
  const Case cases[] = {
      {"nesting one deeper than allowed", deep, false},
      {"nesting as deep as allowed", shallowEnough, true},
      {"larger than allowed", large, false},
      {"a DTD with entities", R"(<!DOCTYPE a [<!ENTITY e "boom">]><a>&e;</a>)", false},
      {"an external entity", R"(<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/passwd">]><a>&e;</a>)", false},
      {"not XML", "\x01\x02 <<<< garbage", false},
      {"unclosed", "<a><b></a>", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadXml(c.xml).has_value(), c.read);
  }
}

TEST(XmlReader, UnknownEntitiesStayText) {
  // No DTD: an entity reference is left as it was written, never looked up.
  const std::optional<XmlElement> root = ReadXml("<a>x&unknown;y</a>");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->text, "x&unknown;y");
}

TEST(SoapFaults, ReadsCodeSubcodeAndReason) {
  struct Case {
    const char* what;
    std::string xml;
    bool fault;
    std::string code, subcode, reason;
  };
  const Case cases[] = {
      {"SOAP 1.2 with a sub-code",
       R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope"><env:Body><env:Fault><env:Code><env:Value>env:Sender</env:Value>
          <env:Subcode><env:Value>ter:NotAuthorized</env:Value></env:Subcode></env:Code>
          <env:Reason><env:Text xml:lang="en">Sender not Authorized</env:Text></env:Reason></env:Fault></env:Body></env:Envelope>)",
       true, "Sender", "NotAuthorized", "Sender not Authorized"},
      {"SOAP 1.2, nested sub-codes: the innermost",
       R"(<s:Envelope><s:Body><s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>ter:ActionNotSupported</s:Value>
          <s:Subcode><s:Value>ter:NoSuchService</s:Value></s:Subcode></s:Subcode></s:Code><s:Reason><s:Text>no</s:Text></s:Reason></s:Fault></s:Body></s:Envelope>)",
       true, "Receiver", "NoSuchService", "no"},
      {"SOAP 1.1",
       R"(<SOAP-ENV:Envelope><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>bad</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       true, "Client", "", "bad"},
      {"an answer", R"(<s:Envelope><s:Body><tds:GetServicesResponse/></s:Body></s:Envelope>)", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<XmlElement> root = ReadXml(c.xml);
    ASSERT_TRUE(root.has_value());
    const std::optional<onvif::SoapFault> fault = onvif::FaultIn(*root);
    ASSERT_EQ(fault.has_value(), c.fault);
    if (!fault) continue;
    EXPECT_EQ(fault->code, c.code);
    EXPECT_EQ(fault->subcode, c.subcode);
    EXPECT_EQ(fault->reason, c.reason);
  }
}

}  // namespace
