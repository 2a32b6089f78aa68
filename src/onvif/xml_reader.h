#pragma once

// Cameras' XML read leniently and safely: elements are known by their local
// names (any prefix, declared or not), values come trimmed, the encoding
// declaration is not believed (cameras send UTF-8 whatever they declare), and
// a document that is too large or too deep, or that carries a DTD, is no
// document at all. Entities other than XML's five and character references
// are never expanded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace onvif {

inline constexpr std::size_t kLargestDocument = 1 << 20;
inline constexpr int kDeepestElement = 64;

struct XmlElement {
  std::string name;  // the local name: "Profiles" of "trt:Profiles"
  std::string text;  // the element's own text, trimmed
  std::vector<std::pair<std::string, std::string>> attributes;  // by local name
  std::vector<XmlElement> children;

  // The first child, or the first element anywhere below, with this local name; null when none.
  const XmlElement* Child(std::string_view localName) const;
  const XmlElement* Find(std::string_view localName) const;
  // Every child with this local name, in order.
  std::vector<const XmlElement*> Children(std::string_view localName) const;
  // Every element below with this local name, in document order.
  std::vector<const XmlElement*> FindAll(std::string_view localName) const;
  // The text at a path of local names below this element; empty when missing.
  std::string TextAt(std::initializer_list<std::string_view> path) const;
  // An attribute's value by local name; empty when missing.
  std::string Attribute(std::string_view localName) const;
};

// The document's root element; none for text that is not well-formed XML,
// is larger than kLargestDocument, nests deeper than kDeepestElement, or has a DTD.
std::optional<XmlElement> ReadXml(std::string_view text);

// A SOAP fault in a reply: its code, sub-code (local names, "NotAuthorized")
// and reason, as SOAP 1.2 or 1.1 give them.
struct SoapFault {
  std::string code;
  std::string subcode;
  std::string reason;
};
std::optional<SoapFault> FaultIn(const XmlElement& envelope);

// The local part of a qualified name ("ter:NotAuthorized" -> "NotAuthorized").
std::string LocalName(std::string_view name);

}  // namespace onvif
