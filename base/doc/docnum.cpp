/*
 * Splits, builds, formats and classifies document numbers such as "1/1553-ABC 101 Uen", whose
 * member names have the form number.revision.extension with '_' in place of '/'.
 * docNumberToFilePattern goes from the written number to the member name; splitDottedNumber and
 * parseDocNumber go the other way, and formatDocNumber and docNumberKind build on the parsed
 * parts. The class digits lead through one table to a kind number, which is the index of its name
 * in another. Other functions judge revisions and file extensions or turn a class list into HTML
 * options. No state is kept between calls.
 */
#include "base/doc/docnum.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
// The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
// count as control characters.
bool isControl(char c) { return (unsigned char)c < 0x20 || c == 0x7f; }

bool lessNoCase(const std::string& a, const std::string& b) { return compareNoCase(a, b) < 0; }

// Undoes the '/' to '_' mapping of docNumberToFilePattern, which refuses numbers that contain '_'
// themselves, so in the number part of a name built there an underscore stands for a slash.
std::string slashesFromUnderscores(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '_', '/');
  return out;
}

// Pairs the digits of a class with its kind, the index into kKindNames. The digits are text
// because leading zeros count: "0005" is kind 314, while "5" matches no row. Kinds 294, 311 and
// 363 to 366 have no row; classNumberToKind gives them to classes it does not find here.
struct ClassKind {
  const char* docClass;
  int kind;
};

// Kind names, index = kind number.
const char* const kKindNames[] = {
    "ZUnknown",
    "User Guide",  // 1
    "Troubleshooting",  // 2
    "Emergency Recovery",  // 3
    "Fault Tracing Information",  // 4
    "User Instructions",  // 5
    "Job Procedure",  // 6
    "Operating Instructions",  // 7
    "Operational Guidelines",  // 8
    "Operational Instruction",  // 9
    "Installation Instruction",  // 10
    "Command Description",  // 11
    "Printout Description",  // 12
    "Parameter Description",  // 13
    "Application Information",  // 14
    "Adaptation Direction",  // 15
    "Table Description",  // 16
    "Description",  // 17
    "Description",  // 18
    "Manual Page",  // 19
    "Technical Product Description",  // 20
    "Network Impact Report",  // 21
    "Upgrade Information",  // 22
    "Quick Guide",  // 23
    "Description",  // 24
    "Maintenance Instructions",  // 25
    "Spare Parts List",  // 26
    "Operation Data",  // 27
    "Repair Activities",  // 28
    "Feature Description",  // 29
    "Working Methods",  // 30
    "Characteristics Specification",  // 31
    "System Interface",  // 32
    "Sequence Diagram",  // 33
    "Strapping Description",  // 34
    "Function Survey",  // 35
    "Signal Survey",  // 36
    "Function Description",  // 37
    "Function Specification",  // 38
    "Interwork Description",  // 39
    "Goals/Strategy Description",  // 40
    "Language Description",  // 41
    "Handling Instruction",  // 42
    "Facility Description",  // 43
    "Description",  // 44
    "Compatibility Information",  // 45
    "Demo Description",  // 46
    "Model Description",  // 47
    "Use Case Model",  // 48
    "Use Case Description",  // 49
    "Traffic Model",  // 50
    "Use Case Realization",  // 51
    "Instructions",  // 52
    "Manufacturing Instructions",  // 53
    "Dimension Drawing",  // 54
    "Assembly List",  // 55
    "Marking Drawing",  // 56
    "Assembly Drawing",  // 57
    "Test Instructions",  // 58
    "Technical Data",  // 59
    "Test Record",  // 60
    "Test Requirements",  // 61
    "Test Specification",  // 62
    "System Test Specification",  // 63
    "Test Data",  // 64
    "Error Code List",  // 65
    "Method Specification",  // 66
    "Test Plan",  // 67
    "Test Object List",  // 68
    "Test Report",  // 69
    "CN-I Test Report",  // 70
    "Test Record",  // 71
    "Test Description",  // 72
    "Installation",  // 73
    "Check List",  // 74
    "Test Instructions",  // 75
    "Function Verification",  // 76
    "Test Instructions",  // 77
    "Environmental Specifications",  // 78
    "Installation",  // 79
    "Floor Plan Drawing",  // 80
    "Installation Tools Description",  // 81
    "Inspection Report",  // 82
    "Project Plan",  // 83
    "Start of Operation",  // 84
    "Starting Up Record",  // 85
    "Method Description",  // 86
    "Test Plan",  // 87
    "Test Object List",  // 88
    "Test Report",  // 89
    "Service Advice",  // 90
    "Information",  // 91
    "General",  // 92
    "Check List",  // 93
    "Specification",  // 94
    "Implementation Sketch",  // 95
    "Implementation Proposal",  // 96
    "Product Program",  // 97
    "Design Report",  // 98
    "Analysis",  // 99
    "Product Specification",  // 100
    "Process Specification",  // 101
    "Primary Data",  // 102
    "Simulation Results",  // 103
    "Administration Specification",  // 104
    "ABC Register",  // 105
    "Product List",  // 106
    "Specification Key",  // 107
    "Parts List",  // 108
    "Product Structure",  // 109
    "Structure Specification",  // 110
    "Ordering Information",  // 111
    "Product List",  // 112
    "Function Implementation",  // 113
    "General Software Information",  // 114
    "Data Specification",  // 115
    "Target Program",  // 116
    "Object Data",  // 117
    "Generation Information",  // 118
    "Load Module File",  // 119
    "Container File",  // 120
    "Container File",  // 121
    "Code Document",  // 122
    "3PP Program Information",  // 123
    "Function Framework",  // 124
    "Marshal Document",  // 125
    "Declaration Information",  // 126
    "Common Interface Data",  // 127
    "Running Log",  // 128
    "Hardware Configuration Information",  // 129
    "Instructions",  // 130
    "Source Program Information",  // 131
    "Parameter List",  // 132
    "Application Data Description",  // 133
    "Initial Data",  // 134
    "Signal Distribution Data",  // 135
    "Source Parameter List",  // 136
    "Command Table",  // 137
    "Command List",  // 138
    "Personal Command Model",  // 139
    "Personal Printout Model",  // 140
    "Fill-in-form Description",  // 141
    "Linkage Editor List",  // 142
    "Container File",  // 143
    "Document Container File",  // 144
    "Program Information",  // 145
    "Correction Description",  // 146
    "Message Specification",  // 147
    "Circuit Diagram",  // 148
    "Simplified Circuit Diagram",  // 149
    "Block Diagram",  // 150
    "Function Diagram",  // 151
    "Signalling Diagram",  // 152
    "Configuration Model",  // 153
    "Dimensioning Rules",  // 154
    "Model Specification",  // 155
    "Applied Dimensioning Rules",  // 156
    "Test Specification",  // 157
    "Instructions",  // 158
    "Floor Plan Drawing",  // 159
    "Floor Plan Specification",  // 160
    "Mounting Drawing",  // 161
    "Cable Drawing Information",  // 162
    "Cable List",  // 163
    "Programming Information",  // 164
    "Cable Distribution Information",  // 165
    "Allocation Information MDF",  // 166
    "Designation Information",  // 167
    "Allocation Information",  // 168
    "Allocation Information",  // 169
    "Contents Description",  // 170
    "Contents Description",  // 171
    "Plant Engineering Description",  // 172
    "Allocation Table",  // 173
    "Display Unit Layout",  // 174
    "Function Description",  // 175
    "Numbering Drawing",  // 176
    "Flow Chart 2",  // 177
    "Program Flow Chart",  // 178
    "Network Plan",  // 179
    "Network Diagram",  // 180
    "Network Information",  // 181
    "Management Information Base",  // 182
    "User Interface",  // 183
    "Key Acceptance Test File",  // 184
    "Preparation Script",  // 185
    "Description",  // 186
    "Requirements Specification",  // 187
    "Feature List",  // 188
    "Frequently Asked Questions",  // 189
    "File Description",  // 190
    "Data Description",  // 191
    "Result Printout Description",  // 192
    "Diagnostic Messages Description",  // 193
    "Market Adaptation Specification",  // 194
    "Product Plan",  // 195
    "Progress Report",  // 196
    "Transport Plan",  // 197
    "Production Preparation",  // 198
    "Delivery Planning",  // 199
    "Customer Order",  // 200
    "Assignment Specification",  // 201
    "Order to Scrap",  // 202
    "Inspection Order",  // 203
    "Handling Information",  // 204
    "Safety Instruction",  // 205
    "Configuration Directions",  // 206
    "Project Specification",  // 207
    "Configuration Data",  // 208
    "Plant Specification",  // 209
    "International Standards",  // 210
    "Instructions",  // 211
    "Local Standards",  // 212
    "Rules",  // 213
    "Time Schedule",  // 214
    "Recommendations",  // 215
    "Engineering Management Plan",  // 216
    "Information Flow Chart",  // 217
    "Documentation Rules",  // 218
    "Information Type Definition",  // 219
    "Engineering Data",  // 220
    "Marking Instructions",  // 221
    "Standardized Sizes",  // 222
    "Design Rules",  // 223
    "Systemization Information",  // 224
    "Design Specification Information",  // 225
    "Design Verification",  // 226
    "Verification Record",  // 227
    "Verification Report",  // 228
    "Implementation Description",  // 229
    "Verification Instructions",  // 230
    "Integration Specification",  // 231
    "Feature Dependencies",  // 232
    "Integration Report",  // 233
    "Product Function Specification",  // 234
    "Description",  // 235
    "Material Specification",  // 236
    "Product Data",  // 237
    "Requirements Specification",  // 238
    "Engineering Data",  // 239
    "Cable Information",  // 240
    "Terminal Drawing",  // 241
    "Circuit and Wiring Diagram",  // 242
    "Wiring Diagram",  // 243
    "Wiring Information",  // 244
    "Cable Mounting Information",  // 245
    "Cabling Table",  // 246
    "Marking Information",  // 247
    "Mounting Drawing",  // 248
    "Configuration Item List",  // 249
    "Change Request",  // 250
    "Change Rules",  // 251
    "Change Request",  // 252
    "Product Revision Information",  // 253
    "Correction Note",  // 254
    "Document Revision Information",  // 255
    "Replacement Information",  // 256
    "Data Change Information",  // 257
    "Document Release",  // 258
    "Document List",  // 259
    "Info Structure Specification",  // 260
    "Function List",  // 261
    "Library Revision Information",  // 262
    "Release Notes",  // 263
    "Document Survey",  // 264
    "Archive Survey",  // 265
    "Maintenance and Operation",  // 266
    "Printing Original",  // 267
    "Handling Information",  // 268
    "Information",  // 269
    "Exemption",  // 270
    "Deviation Description",  // 271
    "Quality Agreement",  // 272
    "Inspection Instructions",  // 273
    "Quality Plan",  // 274
    "Plan of Corrections",  // 275
    "Declaration of Conformity",  // 276
    "Statement of Compliance",  // 277
    "Test Plan",  // 278
    "Test Environment Specification",  // 279
    "Information",  // 280
    "Instructions",  // 281
    "Materials Declaration",  // 282
    "Environmental Key Data",  // 283
    "Fault Announcement",  // 284
    "Instructions",  // 285
    "Inspection Report",  // 286
    "Inspection Record",  // 287
    "Check Report",  // 288
    "Check Report",  // 289
    "Amendment Directive",  // 290
    "Investigation Program",  // 291
    "Reliability",  // 292
    "Inspection Certificate",  // 293
    "Technical Document",  // 294
    "Customer Success Story",  // 295
    "Reference List",  // 296
    "Ordering Guide",  // 297
    "Commercial Product Description",  // 298
    "Product Package Description",  // 299
    "Business Solution Description",  // 300
    "Acceptance Approach",  // 301
    "Commercial Road Map",  // 302
    "Marketing Guide",  // 303
    "Proposal Request",  // 304
    "Offering",  // 305
    "Export Control",  // 306
    "Illustrative Material",  // 307
    "Technical Information",  // 308
    "White Paper",  // 309
    "Promotion Material",  // 310
    "Commercial Document",  // 311
    "Working Instructions",  // 312
    "Procedure Description",  // 313
    "Statistics",  // 314
    "Numbering Rules",  // 315
    "Cross Index",  // 316
    "Index",  // 317
    "Document List",  // 318
    "Contents List",  // 319
    "List of Headings",  // 320
    "Document List",  // 321
    "Preface",  // 322
    "Template",  // 323
    "Form Information",  // 324
    "Form",  // 325
    "Codes",  // 326
    "Abbreviations List",  // 327
    "Glossary",  // 328
    "Editing Rules",  // 329
    "Letter",  // 330
    "Information",  // 331
    "Minutes of Meeting",  // 332
    "List",  // 333
    "Estimation",  // 334
    "Inquiry",  // 335
    "Plan",  // 336
    "Example",  // 337
    "Policy",  // 338
    "Guidelines",  // 339
    "Organization Plan",  // 340
    "Job Description",  // 341
    "Reference",  // 342
    "Distribution List",  // 343
    "Data Collection",  // 344
    "Data Distribution",  // 345
    "Introduction",  // 346
    "Directive",  // 347
    "Report",  // 348
    "Action Report",  // 349
    "Technical Report",  // 350
    "Presentation Material",  // 351
    "Exercise",  // 352
    "Exercise Answers",  // 353
    "Course Program",  // 354
    "Course Evaluation",  // 355
    "Security Service",  // 356
    "Environmental Care Specification",  // 357
    "Architectural Document",  // 358
    "Method Description",  // 359
    "License Agreement",  // 360
    "Restrictions",  // 361
    "Agreement",  // 362
    "Administrative Document",  // 363
    "General Document",  // 364
    "Financial Document",  // 365
    "General Office Document",  // 366
    "Container File",  // 367
    "Managed Object Model",  // 368
};

// Class numbers as written, with their kind.
const ClassKind kClassKinds[] = {
    {"1553", 1}, {"15451", 2}, {"15432", 3}, {"1545", 4}, {"19817", 5}, {"1546", 6},
    {"1543", 7}, {"15443", 8}, {"15431", 9}, {"1531", 10}, {"19082", 11}, {"19083", 12},
    {"19084", 13}, {"15518", 14}, {"15542", 15}, {"19602", 16}, {"1550", 17}, {"1551", 18},
    {"19080", 19}, {"22102", 20}, {"10948", 21}, {"15372", 22}, {"00692", 23}, {"1540", 24},
    {"1541", 25}, {"15411", 26}, {"1542", 27}, {"1547", 28}, {"22104", 29}, {"15501", 30},
    {"15502", 31}, {"15510", 32}, {"15511", 33}, {"15512", 34}, {"15513", 35}, {"15514", 36},
    {"15516", 37}, {"15517", 38}, {"15519", 39}, {"15520", 40}, {"15531", 41}, {"15533", 42},
    {"15534", 43}, {"1555", 44}, {"15551", 45}, {"15552", 46}, {"15553", 47}, {"15555", 48},
    {"15556", 49}, {"15559", 50}, {"15560", 51}, {"1509", 52}, {"1510", 53}, {"15104", 54},
    {"15181", 55}, {"15186", 56}, {"15188", 57}, {"1521", 58}, {"1522", 59}, {"1523", 60},
    {"1524", 61}, {"15241", 62}, {"15242", 63}, {"15243", 64}, {"15261", 65}, {"1528", 66},
    {"15281", 67}, {"15282", 68}, {"15283", 69}, {"15284", 70}, {"15285", 71}, {"15291", 72},
    {"1530", 73}, {"15311", 74}, {"1532", 75}, {"15321", 76}, {"15322", 77}, {"1533", 78},
    {"15330", 79}, {"15331", 80}, {"15336", 81}, {"1534", 82}, {"15353", 83}, {"1537", 84},
    {"15371", 85}, {"1538", 86}, {"15381", 87}, {"15382", 88}, {"15383", 89}, {"15622", 90},
    {"1570", 91}, {"1590", 92}, {"15901", 93}, {"15935", 94}, {"1594", 95}, {"15941", 96},
    {"15942", 97}, {"15961", 98}, {"1597", 99}, {"1301", 100}, {"13011", 101}, {"13021", 102},
    {"13034", 103}, {"13051", 104}, {"1312", 105}, {"13122", 106}, {"1313", 107}, {"13130", 108},
    {"1315", 109}, {"13161", 110}, {"13162", 111}, {"1317", 112}, {"13181", 113}, {"19000", 114},
    {"19001", 115}, {"19003", 116}, {"19005", 117}, {"19006", 118}, {"19007", 119}, {"19008", 120},
    {"19009", 121}, {"19010", 122}, {"19012", 123}, {"19024", 124}, {"19031", 125}, {"19032", 126},
    {"19033", 127}, {"19034", 128}, {"19046", 129}, {"19047", 130}, {"19055", 131}, {"19059", 132},
    {"19061", 133}, {"19062", 134}, {"19072", 135}, {"19073", 136}, {"19074", 137}, {"19077", 138},
    {"19078", 139}, {"19079", 140}, {"19085", 141}, {"19087", 142}, {"19088", 143}, {"19090", 144},
    {"19092", 145}, {"19095", 146}, {"19098", 147}, {"1911", 148}, {"19114", 149}, {"1913", 150},
    {"19133", 151}, {"1914", 152}, {"19202", 153}, {"19204", 154}, {"19205", 155}, {"19206", 156},
    {"19212", 157}, {"19300", 158}, {"19305", 159}, {"19306", 160}, {"19307", 161}, {"19311", 162},
    {"19315", 163}, {"19317", 164}, {"19318", 165}, {"19319", 166}, {"19323", 167}, {"19325", 168},
    {"19326", 169}, {"19328", 170}, {"19330", 171}, {"19401", 172}, {"1951", 173}, {"19512", 174},
    {"19516", 175}, {"1952", 176}, {"1953", 177}, {"19531", 178}, {"1958", 179}, {"19581", 180},
    {"19583", 181}, {"19603", 182}, {"19605", 183}, {"19703", 184}, {"19712", 185}, {"19810", 186},
    {"19811", 187}, {"19812", 188}, {"19816", 189}, {"19818", 190}, {"19819", 191}, {"19821", 192},
    {"19822", 193}, {"19823", 194}, {"1201", 195}, {"12021", 196}, {"1204", 197}, {"1206", 198},
    {"1212", 199}, {"1222", 200}, {"12261", 201}, {"1233", 202}, {"1234", 203}, {"12442", 204},
    {"12446", 205}, {"12701", 206}, {"12702", 207}, {"12704", 208}, {"12711", 209}, {"1001", 210},
    {"1003", 211}, {"1004", 212}, {"10052", 213}, {"10053", 214}, {"10056", 215}, {"1006", 216},
    {"10071", 217}, {"1013", 218}, {"10131", 219}, {"1020", 220}, {"10201", 221}, {"1024", 222},
    {"10260", 223}, {"10261", 224}, {"10262", 225}, {"10264", 226}, {"10265", 227}, {"10267", 228},
    {"10268", 229}, {"10270", 230}, {"10272", 231}, {"10273", 232}, {"10275", 233}, {"10291", 234},
    {"1050", 235}, {"10549", 236}, {"1055", 237}, {"1056", 238}, {"1057", 239}, {"1070", 240},
    {"1072", 241}, {"1073", 242}, {"10731", 243}, {"10733", 244}, {"1074", 245}, {"1075", 246},
    {"10762", 247}, {"1078", 248}, {"1090", 249}, {"10918", 250}, {"1092", 251}, {"10920", 252},
    {"10921", 253}, {"10922", 254}, {"10924", 255}, {"10925", 256}, {"10926", 257}, {"10928", 258},
    {"10941", 259}, {"10942", 260}, {"10943", 261}, {"10945", 262}, {"10947", 263}, {"1095", 264},
    {"10963", 265}, {"14131", 266}, {"1424", 267}, {"16002", 268}, {"17003", 269}, {"17004", 270},
    {"17005", 271}, {"17007", 272}, {"1731", 273}, {"1735", 274}, {"17351", 275}, {"17401", 276},
    {"17402", 277}, {"17422", 278}, {"17425", 279}, {"17460", 280}, {"17461", 281}, {"17462", 282},
    {"17463", 283}, {"1751", 284}, {"1770", 285}, {"1772", 286}, {"1776", 287}, {"17761", 288},
    {"17763", 289}, {"17782", 290}, {"1781", 291}, {"1787", 292}, {"17961", 293}, {"21331", 295},
    {"2134", 296}, {"2135", 297}, {"22101", 298}, {"22103", 299}, {"22105", 300}, {"22305", 301},
    {"22401", 302}, {"22402", 303}, {"2243", 304}, {"2245", 305}, {"2400", 306}, {"2882", 307},
    {"28421", 308}, {"28423", 309}, {"28701", 310}, {"00021", 312}, {"00023", 313}, {"0005", 314},
    {"0012", 315}, {"00121", 316}, {"00131", 317}, {"00151", 318}, {"00152", 319}, {"00153", 320},
    {"00155", 321}, {"00159", 322}, {"00201", 323}, {"0022", 324}, {"00221", 325}, {"0032", 326},
    {"00322", 327}, {"0033", 328}, {"0034", 329}, {"0061", 330}, {"0062", 331}, {"0064", 332},
    {"00651", 333}, {"00653", 334}, {"00663", 335}, {"00671", 336}, {"00691", 337}, {"01101", 338},
    {"0113", 339}, {"0125", 340}, {"0207", 341}, {"0225", 342}, {"03151", 343}, {"03161", 344},
    {"03162", 345}, {"0341", 346}, {"03401", 347}, {"0360", 348}, {"0362", 349}, {"0363", 350},
    {"03813", 351}, {"03814", 352}, {"03815", 353}, {"03819", 354}, {"03822", 355}, {"0400", 356},
    {"0450", 357}, {"05601", 358}, {"0604", 359}, {"0962", 360}, {"0971", 361}, {"09802", 362},
    {"19089", 367}, {"15554", 368},
};

// Ties the table to the constant that docKindName checks against: entry 0 for an unknown kind plus
// kinds 1 to kDocKindCount. A wrong count stops the build, but a swapped pair of names does not,
// so their order must follow the numbers in kClassKinds.
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == kDocKindCount + 1);

}  // namespace

// Cuts a member name at its dots, for instance "1553-ABC101.A.doc" into "1553-ABC101", "A" and
// "doc". Further tokens are ignored, and overlong parts are cut rather than refused. It fails when
// nothing follows the number, as in "1553" or "1553.", and then leaves the outputs as they were.
// Null outputs are skipped.
bool splitDottedNumber(std::string_view name, std::string* first, std::string* second,
                       std::string* third) {
  name = name.substr(0, std::min<size_t>(name.size(), 255));
  name = name.substr(0, std::min(name.size(), name.find('\0')));
  // strtok-style tokens: runs of '.' separate, empty tokens vanish.
  size_t pos = 0;
  auto nextPart = [&](std::string_view* part) {
    while (pos < name.size() && name[pos] == '.') ++pos;
    if (pos >= name.size()) return false;
    size_t end = std::min(name.find('.', pos), name.size());
    *part = name.substr(pos, end - pos);
    // Steps past one dot and no more, so that a second dot right after the number is still there
    // for the check below.
    pos = end < name.size() ? end + 1 : end;
    return true;
  };
  std::string_view p1, p2, p3;
  if (!nextPart(&p1)) return false;
  // Needed because nextPart skips runs of dots: "1553..doc" would otherwise give "doc" as the
  // revision. Here pos is 5, on the second dot, so "doc" goes to p3 and the revision stays empty.
  // "1553.." passes as well, with both empty.
  if (pos < name.size() && name[pos] == '.' && name[pos - 1] == '.') {
    nextPart(&p3);  // "number..ext": no revision
  } else {
    if (!nextPart(&p2)) return false;
    nextPart(&p3);
  }
  if (first) *first = p1.substr(0, 63);
  if (second) *second = p2.substr(0, 15);
  if (third) *third = p3.substr(0, 15);
  return true;
}

// Turns a written number into the name or wildcard pattern of its member: "1/1553-ABC 101 UEN"
// with revision "A" and an empty extension becomes "1_1553-ABC101Uen.A.*". An absent extension
// ends the result at its second dot, while an empty one adds '*'. There is no result for a blank
// number, one without a digit or one with a refused character.
std::optional<std::string> docNumberToFilePattern(std::string_view number,
                                                  std::optional<std::string_view> revision,
                                                  std::optional<std::string_view> extension) {
  size_t start = 0;
  while (start < number.size() && isBlank(number[start])) ++start;
  number.remove_prefix(start);
  if (number.empty()) return std::nullopt;
  // '_' is refused because '/' is stored as '_' and the two could not be told apart afterwards.
  // '*' and '?' are not in the list, so a number may carry wildcards into the pattern.
  if (number.find_first_of(std::string_view("_@${[]}?!#=`^~")) != std::string_view::npos)
    return std::nullopt;
  if (std::none_of(number.begin(), number.end(), isDigit)) return std::nullopt;

  std::string out;
  for (size_t i = 0; i < number.size(); ++i) {
    char c = number[i];
    if (isBlank(c) || isControl(c) || (unsigned char)c >= 0x80) continue;
    if (c == '/') c = '_';
    // Written before the suffix test, so a language keeps its capital U and just the letters after
    // it are lowered. The test reads number and not out, so a dropped blank still counts: the U in
    // "101 UEN" follows a blank and starts a language, the one in "AUB" follows a capital and
    // stays as it is.
    out += c;
    // Language suffix "UEN" is stored as "Uen".
    if (c == 'U' && i >= 3 && i + 1 < number.size() && isAsciiLetter(number[i + 1]) &&
        !isUpper(number[i - 1])) {
      while (i + 1 < number.size() && isAsciiLetter(number[i + 1])) out += latin1Lower(number[++i]);
    }
  }
  out += '.';
  // Without a revision the two dots end up side by side, which splitDottedNumber recognises as an
  // empty revision.
  if (revision) {
    for (char c : *revision)
      if (!isBlank(c)) out += c == '/' ? '_' : c;
  }
  out += '.';
  if (!extension) return out;
  if (extension->empty()) return out + '*';
  for (char c : *extension)
    if (!isBlank(c)) out += latin1Lower(c);
  return out;
}

// Splits a trailing revision off a written number: "1553-ABC 101 R1A" gives work "1553-ABC 101"
// and revision "R1A". On false, work still holds the number without its trailing blanks, and
// revision is untouched.
bool splitRevisionToken(std::string_view number, std::string& work, std::string& revision) {
  work.assign(number);
  while (!work.empty() && isBlank(work.back())) work.pop_back();
  size_t blank = work.find_last_of(" \t");
  if (blank == std::string::npos) return false;
  std::string_view token = std::string_view(work).substr(blank + 1);
  // A last word that starts with a letter is a revision unless it is 'U' plus a letter, the form
  // of a language such as "UEN". A leading digit, as in "ABC 101", belongs to the number, while a
  // leading '*' or '?' is taken as a revision pattern.
  bool split;
  if (isAsciiLetter(token[0]))
    split = !(token[0] == 'U' && token.size() > 1 && isAsciiLetter(token[1]));
  else
    split = token[0] == '*' || token[0] == '?';
  if (!split) return false;
  // token is a view into work, so it has to be copied before work is shortened.
  revision.assign(token);
  work.resize(blank);
  return true;
}

// Returns true for a text to refuse: one with a character outside letters, digits, '/', '+', '-'
// and space, with 60 or more characters not counting spaces, or without a dash that follows at
// least four digits. An empty text is refused for want of that dash.
bool badDocNumber(std::string_view text) {
  int count = 0;
  int digitRun = 0;
  bool dashAfterDigits = false;
  for (char c : text) {
    // Skipping the space before digitRun is touched lets a spaced class pass: in "155 18-ABC" the
    // run is 5 at the dash.
    if (c == ' ') continue;
    if (!isAsciiAlnum(c) && c != '/' && c != '+' && c != '-') return true;
    if (++count >= 60) return true;
    if (c == '-' && digitRun >= 4) dashAfterDigits = true;
    digitRun = isDigit(c) ? digitRun + 1 : 0;
  }
  return !dashAfterDigits;
}

// Takes a member name apart from the outside in, later steps working on what earlier ones left.
// "1_1553-ABC101-2Uen.A" gives revision "A", language "Uen", prefix "1", class "1553", body
// "ABC101" and tail "-2". False comes from splitDottedNumber alone, so a true result can still
// have an empty class. parts may be null for a mere check.
bool parseDocNumber(std::string_view memberName, DocNumberParts* parts) {
  std::string first, second;
  if (!splitDottedNumber(memberName, &first, &second, nullptr)) return false;
  DocNumberParts p;
  p.revision = second;

  std::string work = removeBlanks(first, 64);

  // Language suffix: from the last 'U' to the end. A text without one has
  // no language (and keeps all its characters).
  for (size_t i = work.size(); i-- > 1;) {
    // The backward scan stops before index 0, so a leading U is not taken as a language. Wildcards
    // are accepted after the U, so "U*" is a language too.
    if (work[i] != 'U' && work[i] != 'u') continue;
    size_t end = i + 1;
    while (end < work.size() && (isAsciiLetter(work[end]) || work[end] == '?' || work[end] == '*')) ++end;
    p.language = work.substr(i, end - i);
    work.resize(i);
    break;
  }

  // text and rest are views into work, so the language must be cut off before they are taken, and
  // work must not change after this.
  std::string_view text = work;
  std::string_view rest = text;
  bool hasColon = text.find(':') != std::string_view::npos;
  size_t slash = text.find('/');
  // A slash within the first five characters ends a prefix of whatever characters, as in
  // "AB/1553". From index 5 on it belongs to the body: "15518/ABC" has class "15518" and body
  // "/ABC".
  if (slash != std::string_view::npos && slash < 5 && !hasColon) {
    p.prefix = text.substr(0, slash);
    rest = text.substr(slash + 1);
  } else {
    // A stored prefix ends in '_', and here just digits and dashes may precede it. '/' is tested
    // as well for numbers with a colon, which the branch above turns away.
    for (size_t i = 0; i < 5 && i < text.size(); ++i) {
      char c = text[i];
      if ((c == '/' || c == '_') && i > 0) {
        p.prefix = text.substr(0, i);
        rest = text.substr(i + 1);
        break;
      }
      if (!isDigit(c) && c != '-') break;
    }
  }

  if (!hasColon && !rest.empty() && isDigit(rest[0])) {
    size_t run = 0;
    while (run < rest.size() && isDigit(rest[run])) ++run;
    size_t pos;
    if (run <= 5) {
      p.docClass = rest.substr(0, run);
      pos = run;
    } else {
      pos = 6;
    }
    // The separator is dropped because formatDocNumber puts a dash back. A '/' stays in the body
    // and tells that method to leave the dash out.
    if (pos < rest.size() && (rest[pos] == '-' || (rest[pos] == '_' && !p.docClass.empty()))) ++pos;
    std::string_view body = rest.substr(pos);
    size_t dash = body.rfind('-');
    // Without a dash the body takes everything and the tail is empty. Otherwise the tail keeps its
    // dash, so it can be appended to the body as it is.
    if (dash == std::string_view::npos) dash = body.size();
    p.body = slashesFromUnderscores(body.substr(0, dash));
    p.tail = slashesFromUnderscores(body.substr(dash));
  } else {
    size_t end = rest.find(hasColon ? ':' : '-');
    // npos is passed on unchanged to take the whole rest; npos + 1 would wrap to 0 and leave the
    // body empty.
    p.body = slashesFromUnderscores(rest.substr(0, end == std::string_view::npos ? end : end + 1));
  }
  if (parts) *parts = std::move(p);
  return true;
}

// Builds the readable form from the parsed parts, placing blanks by rule:
// "1_15518-ABC10123Uen.A.doc" displays as "1/155 18-ABC 101 23 Uen", with revision "A" and
// extension "doc". Null outputs are skipped, and on false none is written.
bool formatDocNumber(std::string_view memberName, std::string* display, std::string* revision,
                     std::string* extension) {
  DocNumberParts p;
  std::string ext;
  if (!parseDocNumber(memberName, &p) || !splitDottedNumber(memberName, nullptr, nullptr, &ext))
    return false;
  std::string out;
  if (!p.prefix.empty()) out += p.prefix + '/';
  if (p.docClass.size() == 5)
    out += p.docClass.substr(0, 3) + ' ' + p.docClass.substr(3);
  else
    out += p.docClass;
  // Puts back the dash that the parser dropped between class and body. A body that begins with '/'
  // brings its own separator, as in "155 18/ABC".
  if (!p.docClass.empty() && (p.body.empty() || p.body[0] != '/') && (out.empty() || out.back() != '-'))
    out += '-';
  const std::string& b = p.body;
  for (size_t i = 0; i < b.size();) {
    if (isDigit(b[i])) {
      if (i > 0 && isAsciiLetter(b[i - 1])) out += ' ';
      size_t end = i;
      while (end < b.size() && isDigit(b[end])) ++end;
      if (end - i >= 5)
        out += b.substr(i, 3) + ' ' + b.substr(i + 3, end - i - 3);
      else
        out += b.substr(i, end - i);
      i = end;
    } else {
      out += b[i] == '_' ? '/' : b[i];
      ++i;
    }
  }
  out += p.tail;
  if (!p.language.empty()) out += ' ' + p.language;
  if (display) *display = std::move(out);
  if (revision) *revision = slashesFromUnderscores(p.revision);
  if (extension) *extension = std::move(ext);
  return true;
}

// Looks for an exact match and gives an unlisted class a general kind by its first digit: "1553"
// is kind 1, "19999" is not listed and becomes 294, and a class starting with 4 to 9 gives 0.
int classNumberToKind(std::string_view docClass) {
  // Has to come first: all_of is true for an empty text, which returns here, so docClass[0] below
  // has a character to read.
  if (std::all_of(docClass.begin(), docClass.end(), [](char c) { return c == '0'; }))
    return 366;  // empty, or a decimal value of 0
  for (const ClassKind& ck : kClassKinds)
    if (ck.docClass[0] == docClass[0] && docClass == ck.docClass) return ck.kind;
  // Reached when no row matches, so the table wins over these general kinds: "0061" is listed as
  // 330, while "0069" ends here as 363.
  switch (docClass[0]) {
    case '0': return docClass.starts_with("006") ? 363 : 364;
    case '1': return 294;
    case '2': return 311;
    case '3': return 365;
    default: return 0;
  }
}

// The views point at string literals and stay valid for the whole run of the program. General
// kinds derived from a first digit are not among the rows.
std::vector<std::pair<std::string_view, int>> listedClassKinds() {
  std::vector<std::pair<std::string_view, int>> out;
  for (const ClassKind& ck : kClassKinds) out.emplace_back(ck.docClass, ck.kind);
  return out;
}

// 0 means a name that does not split or a class starting with 4 to 9. A name that splits but has
// no class gives 366, because classNumberToKind then sees an empty text.
int docNumberKind(std::string_view memberName) {
  DocNumberParts p;
  if (!parseDocNumber(memberName, &p)) return 0;
  return classNumberToKind(p.docClass);
}

// The result is not null: a number out of range is taken as 0 and gives "ZUnknown".
const char* docKindName(int kind) {
  if (kind < 0 || kind > kDocKindCount) kind = 0;
  return kKindNames[kind];
}

// Turns the dc elements of the dec-classes section into HTML option lines: a class written "155
// 18" gets the label "Application Information (155 18)" and the value "15518". Tags are found by
// plain text search, so they must be spelled exactly, without attributes. A missing section gives
// an empty string; a missing end tag lets the section run to the end of xml.
std::string decClassOptions(std::string_view xml) {
  constexpr size_t kMaxEntries = 500;
  constexpr size_t kMaxEntryLength = 254;
  size_t start = xml.find("<dec-classes>");
  if (start == std::string_view::npos) return {};
  size_t stop = xml.find("</dec-classes>", start);
  std::string_view list = xml.substr(start, stop == std::string_view::npos ? stop : stop - start);

  std::vector<std::string> entries;
  for (size_t pos = 0; entries.size() < kMaxEntries;) {
    size_t open = list.find("<dc>", pos);
    if (open == std::string_view::npos) break;
    open += 4;
    size_t close = list.find("</dc>", open);
    // An element without an end tag ends the scan, but the entries found before it are kept.
    if (close == std::string_view::npos) break;
    pos = close + 5;
    std::string_view written = list.substr(open, close - open);
    while (!written.empty() && isBlank(written.front())) written.remove_prefix(1);
    while (!written.empty() && isBlank(written.back())) written.remove_suffix(1);
    std::string docClass;
    for (char c : written)
      if (!isBlank(c)) docClass += c;
    // A class is decimal digits; anything else would land unescaped in the page.
    if (!std::all_of(docClass.begin(), docClass.end(), isDigit)) continue;
    int kind = classNumberToKind(docClass);
    // Besides classes of unknown kind this drops empty elements, which the digit check above lets
    // through and classNumberToKind reports as 366.
    if (kind == 0 || kind == 366) continue;
    std::string entry = std::string(docKindName(kind)) + " (" + std::string(written) + ")";
    if (entry.size() > kMaxEntryLength) entry.resize(kMaxEntryLength);
    entries.push_back(std::move(entry));
  }
  // Labels start with the kind name, so this orders by name and, for a name shared by several
  // kinds such as "Description", by the number as text.
  std::sort(entries.begin(), entries.end(), lessNoCase);

  std::string out;
  for (const std::string& entry : entries) {
    std::string value;
    // The value is taken back out of the label because the labels alone were sorted. Kind names
    // hold no parentheses, so the first '(' is the one added above.
    size_t open = entry.find('(');
    size_t close = entry.find(')', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos)
      for (char c : entry.substr(open + 1, close - open - 1))
        if (!isBlank(c)) value += c;
    out += "            <option value=\"" + value + "\">" + entry + "</option>\n";
  }
  return out;
}

// Reads R or P, one to three digits, a letter and, for P, up to nine more digits: "P12B3" gives
// kind 'P', number 12, letter 'B' and sub 3. Small letters are stored as capitals, and text after
// the recognised part is ignored. On false, revision is left unchanged.
bool parseRevision(std::string_view text, Revision* revision) {
  if (!revision || text.empty()) return false;
  Revision r;
  r.kind = latin1Upper(text[0]);
  if (r.kind != 'R' && r.kind != 'P') return false;
  size_t i = 1;
  while (i < text.size() && isDigit(text[i])) {
    // The first digit is at index 1, so a digit at index 4 is the fourth.
    if (i > 3) return false;  // more than three digits
    r.number = r.number * 10 + (text[i] - '0');
    ++i;
  }
  if (i == 1 || i >= text.size()) return false;
  r.letter = latin1Upper(text[i]);
  if (!isUpper(r.letter)) return false;
  ++i;
  // After the letter of an R revision nothing more is read, so "R1A2" gives the same result as
  // "R1A".
  if (r.kind == 'P') {
    for (size_t n = 0; i < text.size() && isDigit(text[i]); ++i, ++n) {
      if (n >= 9) return false;  // keeps the value within an int
      r.sub = r.sub * 10 + (text[i] - '0');
    }
  }
  *revision = r;
  return true;
}

// Returns the place of the extension in kExtensions counted from 1, or 0 for none: "a.zip" gives
// 3, and "a.b.z" gives 2 because the last dot counts. The order of the list is thus part of the
// result, so a new extension belongs at the end, and the loop bound has to grow with it.
int libraryFileType(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return 0;
  std::string_view ext = fileName.substr(dot + 1);
  static const char* const kExtensions[] = {"kvo", "z", "zip", "zdf", "zsw", "zgp"};
  for (int i = 0; i < 6; ++i)
    if (equalNoCase(ext, kExtensions[i])) return i + 1;
  return 0;
}

// Looks at the last word, so it takes a bare revision as well as a number with one: "ABC 101 PA1"
// is preliminary, "ABC 101 R1A" is not. A small 'p' does not count, and a text that is empty or
// ends in a space gives false.
bool isPreliminaryRevision(std::string_view text) {
  size_t blank = text.rfind(' ');
  size_t pos = blank == std::string_view::npos ? 0 : blank + 1;
  return pos < text.size() && text[pos] == 'P';
}

// A status in the category item outranks the revision: with "STA:PRE" even "R1A" is not released,
// with "STA:REL" even "PA1" is, and "STA:REL" wins if several are present. Without one of the
// three marks the revision decides, and an empty one counts as released.
bool isReleased(std::string_view categoryItem, std::string_view revision) {
  auto has = [&](const char* s) { return categoryItem.find(s) != std::string_view::npos; };
  if (has("STA:INT") || has("STA:PRE") || has("STA:REL")) return has("STA:REL");
  return !isPreliminaryRevision(revision);
}

}  // namespace kivo
