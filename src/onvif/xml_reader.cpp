/*
 * Parses text with pugixml, refusing it when it is oversized, carries a DTD or nests too deeply,
 * and only then converts the root into an owned XmlElement tree with local names and trimmed text.
 * The depth check must come first because Convert recurses once per level. The lookup members walk
 * that tree and return pointers into it, which stay valid only while the tree is unchanged.
 * FaultIn reads a SOAP 1.2 or 1.1 fault from a parsed envelope.
 */
#include "onvif/xml_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <utility>

namespace onvif {

namespace {

std::string Trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The depth of the deepest element, walked without recursion so that a
// hostile document cannot exhaust the stack before it is refused.
int Depth(const pugi::xml_node& root) {
  int deepest = 0;
  int depth = 0;
  pugi::xml_node node = root.first_child();
  while (node) {
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
      // Stopping at root keeps the walk inside the subtree it was given.
      if (node == root) return deepest;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

// Only called on documents whose depth is bounded.
XmlElement Convert(const pugi::xml_node& node) {
  XmlElement element;
  element.name = LocalName(node.name());
  for (const pugi::xml_attribute& attribute : node.attributes())
    element.attributes.emplace_back(LocalName(attribute.name()), attribute.value());
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_element) {
      element.children.push_back(Convert(child));
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  element.text = Trimmed(text);
  return element;
}

// Depth-first and pre-order, which yields document order.
void Collect(const XmlElement& element, std::string_view localName, std::vector<const XmlElement*>& out) {
  for (const XmlElement& child : element.children) {
    if (child.name == localName) out.push_back(&child);
    Collect(child, localName, out);
  }
}

}  // namespace

std::string LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

const XmlElement* XmlElement::Child(std::string_view localName) const {
  for (const XmlElement& child : children)
    if (child.name == localName) return &child;
  return nullptr;
}

// Depth-first, so a match deep inside an earlier child is returned before a shallower one in a
// later child.
const XmlElement* XmlElement::Find(std::string_view localName) const {
  for (const XmlElement& child : children) {
    if (child.name == localName) return &child;
    if (const XmlElement* found = child.Find(localName)) return found;
  }
  return nullptr;
}

std::vector<const XmlElement*> XmlElement::Children(std::string_view localName) const {
  std::vector<const XmlElement*> out;
  for (const XmlElement& child : children)
    if (child.name == localName) out.push_back(&child);
  return out;
}

std::vector<const XmlElement*> XmlElement::FindAll(std::string_view localName) const {
  std::vector<const XmlElement*> out;
  Collect(*this, localName, out);
  return out;
}

// An empty path gives this element's own text.
std::string XmlElement::TextAt(std::initializer_list<std::string_view> path) const {
  const XmlElement* at = this;
  for (std::string_view name : path) {
    at = at->Child(name);
    if (at == nullptr) return std::string();
  }
  return at->text;
}

std::string XmlElement::Attribute(std::string_view localName) const {
  for (const auto& [name, value] : attributes)
    if (name == localName) return value;
  return std::string();
}

std::optional<XmlElement> ReadXml(std::string_view text) {
  // Size is refused before any parsing work is done.
  if (text.size() > kLargestDocument) return std::nullopt;
  pugi::xml_document document;
  // parse_doctype keeps a DTD as a node, so that it can be refused rather than skipped.
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed) return std::nullopt;
  pugi::xml_node root;
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() == pugi::node_doctype) return std::nullopt;
    if (node.type() == pugi::node_element) root = node;
  }
  // The depth is measured from the document node, so its root element counts as level 1 against
  // kDeepestElement.
  if (!root || Depth(document) > kDeepestElement) return std::nullopt;
  return Convert(root);
}

// Only a Fault directly under Envelope/Body counts. A Code child marks SOAP 1.2; otherwise
// faultcode and faultstring are read as SOAP 1.1. For example, Value "s:Sender" with Subcode Value
// "ter:NotAuthorized" gives code "Sender" and subcode "NotAuthorized".
std::optional<SoapFault> FaultIn(const XmlElement& envelope) {
  const XmlElement* body = envelope.name == "Envelope" ? envelope.Child("Body") : nullptr;
  const XmlElement* fault = body != nullptr ? body->Child("Fault") : nullptr;
  if (fault == nullptr) return std::nullopt;
  SoapFault out;
  if (const XmlElement* code = fault->Child("Code")) {
    out.code = LocalName(code->TextAt({"Value"}));
    // The most specific sub-code names the trouble ("NotAuthorized").
    for (const XmlElement* sub = code->Child("Subcode"); sub != nullptr; sub = sub->Child("Subcode"))
      out.subcode = LocalName(sub->TextAt({"Value"}));
    out.reason = fault->TextAt({"Reason", "Text"});
  } else {
    out.code = LocalName(fault->TextAt({"faultcode"}));
    out.reason = fault->TextAt({"faultstring"});
  }
  return out;
}

}  // namespace onvif
