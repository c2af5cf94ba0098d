// A hand-declared call to base/util's token reader.
namespace kivo {
char* nextToken(char** cursor);
}
char* kivoLinkProbe(char** cursor) { return kivo::nextToken(cursor); }
