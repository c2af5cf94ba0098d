// The library search script (SEARCHJS): a fixed script with the values the
// server fills in from its configuration.
#pragma once

namespace kivo {

class CgiData;
class kvoConfig;

// Into the request data's output, with its content type and expiry; 1, or
// 0 with the request data's error text set.
int writeSearchScript(CgiData& cgi, const kvoConfig& config);

}  // namespace kivo
