// A hand-declared call to the daemon's archive updates.
namespace kivo::daemon {
double zupdWaitSeconds();
}
double kivoLinkProbe() { return kivo::daemon::zupdWaitSeconds(); }
