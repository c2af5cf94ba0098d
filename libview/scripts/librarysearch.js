// The library search of the main page: searches the library records of rT
// for the pattern of the tool bar's search field and writes a sortable
// result table into the main frame lib_main. Instant search while typing
// (at most 25 hits), full search from the tool bar or a SEARCHEXT address.
var imgURL = '@IMGURL@';
var domain = '@DOMAIN@';
var spaceName = imgURL + 26, tickMark = imgURL + 63, whiteSpace = imgURL + 85;
var kivonURL = imgURL + 2, kivocURL = imgURL + 64, PDFnURL = imgURL + 28, GDPnURL = imgURL + 35;
var htmlnURL = imgURL + 29, SWPnURL = imgURL + 31, upArrow = imgURL + 67, dwnArrow = imgURL + 68;
var titleKvo = imgURL + 82, cBox = imgURL + 83, publsh = imgURL + 86, dwnld = imgURL + 84;
var uparwURL = imgURL + 67, dwnarwURL = imgURL + 68;

var SORT_ON_TITLE = 0, SORT_ON_IDENTITY = 1, SORT_ON_DATE = 2, SORT_ON_SIZE = 3, SORT_ON_BLOB = 4;
var SORT_ASCENDING = 0, SORT_DESCENDING = 1;
var MAX_INSTANT_RESULTS = 25;

var max_instant_hits = 25;
var searchPattern = '', displayPattern = '';
var searchExpression = null;
var resultList = [], totalHits = 0, hiddenDuplicates = 0;
var searchType = 'INSTANT';
var sortColumn = SORT_ON_BLOB, sortOrder = SORT_ASCENDING;
// What the characters outside phrases are: blanks.
var SEPARATORS = /[.,:=~^$<>{}%`'\\\/]/g;
var WORD_CHAR = '[^\\s.,:=~^$<>{}%`\'\\\\/|]';

function isProperSearchInput(text) {
  return String(text).replace(SEPARATORS, ' ').replace(/["|*?+\-\s]/g, '') != '';
}

function startInstantSearch(pattern) {
  searchType = 'INSTANT';
  if (!isProperSearchInput(pattern)) { showTree(true); return; }
  searchExpression = createRegExp(pattern, true);
  if (!searchExpression || searchExpression.terms.length == 0) { showTree(true); return; }
  searchPattern = pattern;
  performSearch();
  writeResults();
}

function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                     .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function columnShown(name) {
  var m = document.cookie.match(new RegExp('(?:^|;\\s*)' + name + '=([^;]*)'));
  return !m || m[1].charAt(0) == '1';
}

function writeResults() {
  var full = searchType == 'TOOLBAR';
  if (full) {
    titleKvo = imgURL + 90; cBox = imgURL + 87; publsh = imgURL + 89; dwnld = imgURL + 88;
  } else {
    titleKvo = imgURL + 82; cBox = imgURL + 83; publsh = imgURL + 86; dwnld = imgURL + 84;
  }
  var no_columns;
  @NOCOLUMNS@
  var rowStyle = full ? 'font-size:10pt;' : 'font-size:9pt;';
  var html = '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" ' +
             '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n<html><head><title>Search Results</title>\n' +
             // The body fills the frame: the library menu opens anywhere in it, as in the tree.
             '<style type="text/css">\nhtml { height: 100%; }\n' +
             'body { font-family: helvetica, arial, sans-serif; background-color: #ffffff; margin: 8px;' +
             ' min-height: calc(100% - 16px); }\n' +
             'td { ' + rowStyle + ' }\na:link, a:visited { color: #004499; text-decoration: none; }\n' +
             '.srhead { font-weight: bold; background-color: #e5e5e5; }\n.srsum { font-size: 10pt; }\n' +
             bgMenuStyle + '</style>\n' +
             '</head><body onkeyup="if(parent.onkeySearch)parent.onkeySearch(event)" ' +
             'onmousedown="parent.whichElement(event)" oncontextmenu="return parent.showBgMenu(event)" ' +
             'onclick="parent.hideBgMenu()">\n' +
             '<form name="srchres" action="" onsubmit="return false;">\n' +
             '<input type="hidden" name="srchtype" value="' + searchType + '" />\n' +
             '<input type="hidden" name="srchpatt" value="' + escapeText(searchPattern) + '" />\n' +
             '<table cellpadding="2" cellspacing="0" border="0" width="100%">\n';
  if (full) html += '<tr><td colspan="' + no_columns + '" class="srhead">Search Results</td></tr>\n';
  html += '</table>\n';
  html += '<div id="' + (full ? 'search_list_fS' : 'search_list') + '">' + performOutput(columnHeads(full)) + '</div>\n';
  html += '</form>\n' + bgMenuList() + '</body></html>\n';
  var d = lib_main.document;
  d.open();
  d.write(html);
  d.close();
  if (full) clearArwImages();
}

function columnHead(label, column, full, align) {
  var cell = '<td class="srhead"' + (align ? ' align="' + align + '"' : '') + '>';
  if (!full) return cell + label + '</td>';
  return cell + '<a href="javascript:parent.performSort(' + column + ')">' + label +
         ' <img id="arw' + column + '" src="' + spaceName + '" width="16" height="16" border="0" alt="" /></a></td>';
}

function columnHeads(full) {
  var row = '<tr><td class="srhead"><img src="' + titleKvo + '" alt="" title="Library type" /></td>' +
            '<td class="srhead"><img src="' + cBox + '" alt="" title="Select all" ' +
            'onclick="parent.setCheckButStat_srp(true)" /></td>';
  @STATEHEAD@
  row += columnHead('Title', SORT_ON_TITLE, full);
  if (columnShown('KIVO_CID')) row += columnHead('Identity', SORT_ON_IDENTITY, full);
  row += columnHead('Date', SORT_ON_DATE, full);
  if (columnShown('KIVO_CSZ')) row += columnHead('Size', SORT_ON_SIZE, full, 'right');
  return row + '</tr>\n';
}

// A word of the pattern as a regular expression: '*' any run of word
// characters, '?' one.
function wordSource(word) {
  var out = '';
  for (var i = 0; i < word.length; i++) {
    var c = word.charAt(i);
    if (c == '*') out += WORD_CHAR + '*';
    else if (c == '?') out += WORD_CHAR;
    else out += c.replace(/[\\^$.*+?()[\]{}|\/]/g, '\\$&');
  }
  return out;
}

// The pattern as terms {re, op, word}; op is and, or, not or andnot. Null
// (after an alert) when the pattern breaks the rules.
function createRegExp(pattern, quiet) {
  var text = String(pattern).replace(/^\s+|\s+$/g, '');
  var terms = [], shown = '';
  if (text.indexOf('"') >= 0) {
    var quotes = text.split('"').length - 1;
    var phrase = null;
    if (quotes == 2 && text.charAt(0) == '"' && text.charAt(text.length - 1) == '"') phrase = text.substring(1, text.length - 1);
    else if (quotes == 1 && text.charAt(0) == '"') phrase = text.substring(1);
    else if (quotes == 1 && text.charAt(text.length - 1) == '"') phrase = text.substring(0, text.length - 1);
    if (phrase === null) {
      if (!quiet) alert('A quoted phrase cannot be used together with other search expressions, it can only be used as a single phrase.');
      return null;
    }
    phrase = phrase.replace(/^\s+|\s+$/g, '');
    if (phrase == '') return { terms: [], display: '' };
    var source = phrase.split(/\s+/).map(wordSource).join('\\s+');
    terms.push({ re: new RegExp(source, 'i'), op: 'and', word: phrase });
    return { terms: terms, display: '"' + escapeText(phrase) + '"' };
  }
  var tokens = text.replace(SEPARATORS, ' ').replace(/\|/g, ' | ').split(/\s+/);
  var pending = null;  // an operator waiting for its word
  var joints = { and: ' <b>and</b> ', or: ' <b>or</b> ', not: '<b>not</b> ', andnot: ' <b>and not</b> ',
                 ornot: ' <b>or not</b> ' };
  for (var i = 0; i < tokens.length; i++) {
    var t = tokens[i], negated = false;
    if (t == '') continue;
    if (t == '|' || t == '-') {
      if (pending !== null) {
        if (!quiet) alert('Logical operators may not occur in succession:  ' + pending + ' ' + t);
        return null;
      }
      pending = t;
      continue;
    }
    if (t.charAt(0) == '-') {
      if (pending == '-' || t.charAt(1) == '-') {
        if (!quiet) alert('Logical operators may not occur in succession:  - -');
        return null;
      }
      negated = true;
      t = t.substring(1);
    }
    if (t.charAt(0) == '+') t = t.substring(1);
    if (t == '' || t.replace(/[*?+]/g, '') == '') continue;
    if (pending == '-') negated = true;
    var or = pending == '|';
    var kind = negated ? (terms.length == 0 ? 'not' : or ? 'ornot' : 'andnot') : (terms.length && or ? 'or' : 'and');
    pending = null;
    terms.push({ re: new RegExp(wordSource(t), 'i'), op: kind, word: t });
    shown += (terms.length == 1 && kind == 'and' ? '' : joints[kind]) + escapeText(t);
  }
  return { terms: terms, display: shown };
}

function startLibrarySearch(pattern) {
  if (pattern === undefined) {
    try { pattern = lib_tbar.document.forms.tbar.kivo_search_inp.value; } catch (e) { pattern = ''; }
  }
  var text = String(pattern).replace(/^\s+|\s+$/g, '');
  if (text == '') { alert('Please enter something to search for!'); return false; }
  if (!patternQuoteCheck(text)) return false;
  var expression = createRegExp(text, false);
  if (!expression) return false;
  searchType = 'TOOLBAR';
  searchPattern = text;
  searchExpression = expression;
  if (expression.terms.length == 0) { showTree(); return false; }
  sortColumn = SORT_ON_BLOB;
  sortOrder = SORT_ASCENDING;
  performSearch();
  writeResults();
  return false;
}

function patternQuoteCheck(text) {
  var quotes = String(text).split('"').length - 1;
  if (quotes == 0) return true;
  var t = String(text);
  var ok = (quotes == 2 && t.charAt(0) == '"' && t.charAt(t.length - 1) == '"') ||
           (quotes == 1 && (t.charAt(0) == '"' || t.charAt(t.length - 1) == '"'));
  if (!ok) alert('A quoted phrase cannot be used together with other search expressions, it can only be used as a single phrase.');
  return ok;
}

function matches(record) {
  var text = String(record[0]);
  var terms = searchExpression.terms, result = false;
  for (var i = 0; i < terms.length; i++) {
    var t = terms[i], found = t.re.test(text);
    if (i == 0) result = t.op == 'not' ? !found : found;
    else if (t.op == 'and') result = result && found;
    else if (t.op == 'or') result = result || found;
    else if (t.op == 'andnot' || t.op == 'not') result = result && !found;
    else if (t.op == 'ornot') result = result || !found;
  }
  return result;
}

function identityOf(record) { return String(record[0]).split('|')[1] || ''; }

function showDuplicates() { return /(?:^|;\s*)KIVO_DUPLIB=1/.test(document.cookie); }

// Of the matching libraries that share an identity (in any case) the
// newest is listed: the later date, on the same day the title that sorts
// last (R2B after R2A), as the server's result page keeps it.
function newerRecord(a, b) {
  var byDate = compareText(field(a, 2), field(b, 2));
  if (byDate) return byDate > 0;
  return compareText(lower(field(a, 0)), lower(field(b, 0))) > 0;
}

function performSearch() {
  resultList = [];
  totalHits = 0;
  hiddenDuplicates = 0;
  var newest = {}, all = showDuplicates();
  if (typeof resetCountVariables == 'function') resetCountVariables();
  var matching = [];
  for (var m = 0; m < rT.length; m++) {
    if (!matches(rT[m])) continue;
    matching.push(rT[m]);
    var key = lower(identityOf(rT[m]));
    if (key != '' && (!newest.hasOwnProperty(key) || newerRecord(rT[m], newest[key]))) newest[key] = rT[m];
  }
  for (var i = 0; i < matching.length; i++) {
    var id = lower(identityOf(matching[i]));
    if (!all && id != '' && newest[id] !== matching[i]) {
      hiddenDuplicates++;
      continue;
    }
    totalHits++;
    if (searchType == 'INSTANT' && resultList.length >= max_instant_hits) continue;
    resultList.push(matching[i]);
  }
  resultList.sort(sortBlobAscending);
}

function typeIcon(record) {
  var type = record[2] % 10;
  if (record[5] == 1) return kivocURL;
  return { 1: kivonURL, 2: htmlnURL, 4: PDFnURL, 5: SWPnURL, 6: GDPnURL }[type] || kivonURL;
}

function boldWords(text) {
  var shown = escapeText(text);
  var terms = searchExpression.terms;
  for (var i = 0; i < terms.length; i++) {
    if (terms[i].op == 'not' || terms[i].op == 'andnot' || terms[i].op == 'ornot') continue;
    var re = new RegExp('(' + terms[i].re.source + ')(?![^<]*>)', 'gi');
    shown = shown.replace(re, '<b>$1</b>');
  }
  return shown;
}

// The rows under the column heads, in one table so that each heading
// stands over its values.
function performOutput(heads) {
  var rows = '<table cellpadding="2" cellspacing="0" border="0" width="100%">\n' + (heads || '');
  var withId = columnShown('KIVO_CID'), withSize = columnShown('KIVO_CSZ');
  for (var i = 0; i < resultList.length; i++) {
    var r = resultList[i], fields = String(r[0]).split('|');
    var type = r[2] % 10;
    var colour = i % 2 ? '#fcfcfc' : '#f6f6f6';
    var title = boldWords(fields[0] || '');
    if (type != 2 && type != 3 && type != 6)
      title = '<a href="javascript:parent.vL(' + Number(r[1]) + ',' + Number(r[2]) + ')">' + title + '</a>';
    if (r[9] == 1) title += ' <font color="red">[Preliminary]</font>';
    rows += '<tr class="srrow" style="background-color:' + colour + '" ' +
            'onmouseover="if(parent.highlight)parent.highlight(this)" ' +
            'onmouseout="if(parent.unhighlight)parent.unhighlight(this)">' +
            '<td width="20"><img src="' + typeIcon(r) + '" title="' + escapeText(r[8] || '') + '" alt="" /></td>' +
            '<td width="21"><input type="checkbox" name="srsel" value="' + Number(r[1]) + '" /></td>';
    @STATECELL@
    rows += '<td>' + title + '</td>';
    if (withId) rows += '<td>' + escapeText(fields[1] || '') + '</td>';
    rows += '<td>' + escapeText(fields[2] || '') + '</td>';
    if (withSize) rows += '<td align="right" nowrap="nowrap">' + (r[3] !== '' && r[3] !== undefined ?
                                                                  escapeText(r[3]) + ' MB' : '') + '</td>';
    rows += '</tr>\n';
  }
  rows += '</table>\n<div class="srsum" id="search_summary">';
  if (resultList.length > 0) {
    rows += '<p><b>' + totalHits + '</b> ' + (totalHits == 1 ? 'library' : 'libraries') + ' matching ' +
            searchExpression.display;
    if (searchType == 'INSTANT')
      rows += ' &nbsp; <a href="javascript:parent.startLibrarySearch(parent.searchPattern)">' +
              (totalHits > max_instant_hits ? 'Show All Results &raquo;' : 'Complete the Search &raquo;') + '</a>';
    rows += '</p>\n';
  } else {
    rows += '<p>No libraries matching ' + searchExpression.display + ' in title/identity/date.</p>\n' +
            '<p>The search covers the titles, identities and dates of the libraries, not their content: ' +
            'open a library to search inside it.</p>\n' +
            '<p>See the <a href="javascript:parent.openHelp(\'Tips&prid=1\')">Help page</a> for search tips.</p>\n';
  }
  @SERVICEFOOTER@
  if (hiddenDuplicates > 0)
    rows += '<p id="dupsummary">Duplicate libraries were hidden in this page. ' +
            '<a href="javascript:parent.duplicateSummaryInstFullShow()">Show duplicates</a></p>\n';
  else if (showDuplicates())
    rows += '<p id="dupsummary"><a href="javascript:parent.duplicateSummaryInstFullHide()">Hide duplicate libraries</a></p>\n';
  return rows + '</div>\n';
}

function setDuplicateCookie(value) {
  var host = String(domain);
  var scope = host == 'localhost' || /^[0-9.]+$/.test(host) || host.indexOf(':') >= 0 ? '' : '; domain=' + host;
  document.cookie = 'KIVO_DUPLIB=' + value + '; path=/' + scope + '; expires=Fri, 01 Jan 2038 00:00:01 GMT';
}

function repeatSearch() {
  if (searchType == 'TOOLBAR') { performSearch(); performSort(sortColumn, sortOrder); }
  else startInstantSearch(searchPattern);
}

function duplicateSummaryAdvShow() { setDuplicateCookie(1); lib_main.location.reload(); }
function duplicateSummaryAdvHide() { setDuplicateCookie(0); lib_main.location.reload(); }
function duplicateSummaryInstFullShow() { setDuplicateCookie(1); repeatSearch(); }
function duplicateSummaryInstFullHide() { setDuplicateCookie(0); repeatSearch(); }

function setCheckButStat_srp(state) {
  var boxes = lib_main.document.getElementsByName('srsel');
  for (var i = 0; i < boxes.length; i++) boxes[i].checked = state;
  if (typeof enableBut == 'function') enableBut('showDwnld1');
}

function performSort(column, order) {
  if (order === undefined) order = column == sortColumn && sortOrder == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
  sortColumn = column;
  sortOrder = order;
  var names = ['Title', 'Identity', 'Date', 'Size', 'Blob'];
  resultList.sort(window['sort' + names[column] + (order == SORT_ASCENDING ? 'Ascending' : 'Descending')]);
  writeResults();
  clearArwImages();
  var arrow = lib_main.document.getElementById('arw' + column);
  if (arrow) arrow.src = order == SORT_ASCENDING ? uparwURL : dwnarwURL;
}

function clearArwImages() {
  for (var c = 0; c <= 4; c++) {
    var arrow = lib_main.document.getElementById('arw' + c);
    if (arrow) arrow.src = spaceName;
  }
}

function field(r, n) { return String(r[0]).split('|')[n] || ''; }
function lower(text) { return String(text).toLowerCase(); }
function compareText(a, b) { return a < b ? -1 : a > b ? 1 : 0; }
function blobOrder(a, b) {
  var ca = a[5] == 1 ? 0 : 1, cb = b[5] == 1 ? 0 : 1;
  if (ca != cb) return ca - cb;
  if (a[2] != b[2]) return a[2] - b[2];
  return compareText(lower(field(a, 0)), lower(field(b, 0)));
}
function sortTitleAscending(a, b) {
  return compareText(lower(field(a, 0)), lower(field(b, 0))) || compareText(field(a, 1), field(b, 1));
}
function sortTitleDescending(a, b) { return sortTitleAscending(b, a); }
function sortIdentityAscending(a, b) {
  return compareText(field(a, 1), field(b, 1)) || compareText(lower(field(a, 0)), lower(field(b, 0)));
}
function sortIdentityDescending(a, b) { return sortIdentityAscending(b, a); }
function sortDateAscending(a, b) { return compareText(field(a, 2), field(b, 2)) || blobOrder(a, b); }
function sortDateDescending(a, b) { return sortDateAscending(b, a); }
function sortSizeAscending(a, b) { return (Number(a[3]) - Number(b[3])) || blobOrder(a, b); }
function sortSizeDescending(a, b) { return sortSizeAscending(b, a); }
function sortBlobAscending(a, b) { return blobOrder(a, b); }
function sortBlobDescending(a, b) { return blobOrder(b, a); }
