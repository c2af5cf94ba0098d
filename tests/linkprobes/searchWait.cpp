// A hand-declared call to one of the search's actions.
namespace kivo {
class KivoHandler;
int searchWait(KivoHandler& handler, const char* action);
}  // namespace kivo
int kivoLinkProbe(kivo::KivoHandler& handler) { return kivo::searchWait(handler, "SEARCHMSG"); }
