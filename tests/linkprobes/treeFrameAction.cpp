// A hand-declared call to one of the document server's page actions.
namespace kivo {
class KivoHandler;
int treeFrameAction(KivoHandler& handler);
}  // namespace kivo
int kivoLinkProbe(kivo::KivoHandler& handler) { return kivo::treeFrameAction(handler); }
