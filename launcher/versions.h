// The product number and release each server of this build reports after
// its name in its "-ver" line.
#pragma once
#include <string>

#include "base/util/version.h"

inline std::string ExpectedVersion(const std::string& server) {
  if (server == "kivovexa") return std::string(kivo::kVexadaemonProductNumber) + " " + kivo::kVexadaemonReleaseCode;
  const char* number = server == "kivo"       ? kivo::kKivoProductNumber
                       : server == "kivoserv" ? kivo::kKivoservProductNumber
                       : server == "kivohint" ? kivo::kKivohintProductNumber
                                              : kivo::kKivowebProductNumber;
  return std::string(number) + " " + kivo::kReleaseCode;
}
