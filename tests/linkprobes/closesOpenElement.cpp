// A hand-declared call to the SGML engine.
namespace kivo::sgml {
int closesOpenElement(const char* open, const char* tag);
}
int kivoLinkProbe(const char* open, const char* tag) { return kivo::sgml::closesOpenElement(open, tag); }
