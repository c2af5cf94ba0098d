// The instant search of a library's top page: the library's five metadata
// members are loaded once into parallel arrays (one line per entry), and
// every keystroke in the toolbar's search field searches them here, with no
// request to the server, and writes the hits into the document frame.
// The server fills the named places (script-string escaped).

// ---- Vocabulary, settings and document types ----
var synArray = [@SYNARRAY@];
var depArray = [@DEPARRAY@];
var kvosrvURL = '@KVOSRVURL@';
var VR = '@VR@';
var isIE10 = @ISIE10@, isIE11 = @ISIE11@;
var isCatEnabled = @ISCATENABLED@;
var sllval = '@SLLVAL@';
var pd = '@PD@';
var hashID = '@HASHID@';
var isSubLibrary = @ISSUBLIBRARY@;
var curLibtitle = '@CURLIBTITLE@';
var validSL = @VALIDSL@;
var isLL = @ISLL@;
var isCollection = @ISCOLLECTION@;
var collectionLibID = '@COLLECTIONLIBID@';
var colHashID = '@COLHASHID@';
var helpCount = @HELPCOUNT@;
var helpID = '@HELPID@';
var useNotes_var = @USENOTES@;
var libBlackList = @LIBBLACKLIST@;
// The library as the request named it, for the result links.
var instantLibName = '@LIBRARYNAME@';
var instantLibValue = '@LIBRARYID@';

// Decimal class -> [kind number, type name].
var dTypnm = {
@DTYPNM@
};
// The general kinds of classes that the table does not list, by the
// class's first digits.
var dTypnmflbk = {
@DTYPNMFLBK@
};

function docTypeOfClass(cls) {
  if (cls && dTypnm.hasOwnProperty(cls)) return dTypnm[cls];
  if (!cls || /^0+$/.test(cls)) return dTypnmflbk['none'];
  if (cls.indexOf('006') == 0) return dTypnmflbk['006'];
  var first = cls.charAt(0);
  return dTypnmflbk.hasOwnProperty(first) ? dTypnmflbk[first] : dTypnmflbk['other'];
}

// The class of the number last shown by clean_up_docid.
var lastDocClass = '';

// The display form of a stored document number "number revision".
function clean_up_docid(number) {
  var text = String(number).replace(/^\s+|\s+$/g, '');
  var revision = '';
  var blank = text.lastIndexOf(' ');
  if (blank >= 0) { revision = text.substring(blank + 1); text = text.substring(0, blank); }
  var language = '';
  var lm = /U([A-Za-z]{1,2})$/.exec(text);
  if (lm && lm.index > 0) { language = ' U' + lm[1].toLowerCase() + ' '; text = text.substring(0, lm.index); }
  var prefix = '';
  if (text.indexOf(':') >= 0) { prefix = text; text = ''; }
  else {
    var slash = text.indexOf('/');
    if (slash > 0 && slash <= 4) { prefix = text.substring(0, slash + 1); text = text.substring(slash + 1); }
  }
  lastDocClass = '';
  var cls = '';
  var cm = /^([0-9]+)-/.exec(text);
  if (cm) {
    lastDocClass = cm[1];
    cls = cm[1].length == 5 || cm[1].length == 6 ? cm[1].substring(0, 3) + ' ' + cm[1].substring(3) : cm[1];
    cls += '-';
    text = text.substring(cm[0].length);
  }
  var rest = '';
  var dash = text.indexOf('-');
  if (dash >= 0) { rest = text.substring(dash); text = text.substring(0, dash); }
  var body = text;
  var bm = /^([^A-Z\/+]*[A-Z\/+]+)(.*)$/.exec(text);
  if (bm && bm[2]) {
    var tail = bm[2];
    if (/^[0-9]{5}/.test(tail)) tail = tail.substring(0, 3) + ' ' + tail.substring(3);
    body = bm[1] + ' ' + tail;
  }
  var shown = prefix + cls + body + rest + (language || (revision ? ' ' : '')) + revision;
  return shown.replace(/\s+$/, '');
}

// The member name of a document number and revision.
function docidtofilename(number, revision, type) {
  var name = revision ? number + ' ' + revision : number;
  name = name.replace(/\//g, '_').replace(/ /g, '.');
  return name + (type == 2 ? '.pdf' : type == 4 ? '.htm' : '.html');
}

// A library of the collection tree, its note list and its note export in a
// window of their own.
function instantTreeLink() {
  var t = typeof treeMenuTarget != 'undefined' ? treeMenuTarget : null;
  var a = t && t.closest ? t.closest('a') : null;
  return a ? a.getAttribute('href') || '' : '';
}
function openLinkNewWin_CL() {
  var href = instantTreeLink();
  var url = href && href.charAt(0) != '#' && href.indexOf('javascript:') != 0
                ? href
                : kvosrvURL + '?AC=LINK&' + instantLibName + '=' + encodeURIComponent(instantLibValue);
  if (sllval) url += '&SL=' + encodeURIComponent(sllval);
  window.open(url, '_blank');
}
function notesListUrl(exported) {
  return kvosrvURL + '?AC=NOTELI&ID=' + encodeURIComponent(hashID) + '&FN=kivodoc.html&LIB=Yes' + (exported ? '&VS=1' : '');
}
function createlistwindow_CL() {
  window.open(notesListUrl(false), 'KIVONOTES', 'width=760,height=520,scrollbars=1,resizable=1');
}
function exportToExcel_CL() {
  window.open(notesListUrl(true), 'KIVONOTES', 'width=760,height=520,scrollbars=1,resizable=1');
}

// ---- The metadata members ----
var ctw = [], topictitlenames = [], topictitlechapters = [], title = [], bitmap = [];
var fileType = [], docID = [], fileName = [], docType = [], path = [];
// What the passes compare, prepared once: titles with "&amp;" as '&',
// topic names with their entities decoded, numbers without blanks.
var titleText = [], topicText = [], docIDPlain = [];
var isArraysLoaded = 0, totalEntries = -1;
var instantLoadFailed = false, instantTopics = false, instantLoadsPending = 0;

// "id=..", "li=.." or "db=.." of the page's own address.
function instantLibraryParam() {
  var m = /[?&]((id|li|db)=[^&#]*)/i.exec(String(window.location.href));
  return m ? m[1] : '';
}

// Lines of a member, or null when it is missing, empty or an error page.
function instantLines(request) {
  if (request.status != 200) return null;
  var text = String(request.responseText || '');
  // The server's error page (its title goes on after these words).
  if (!text || text.indexOf('<title>KIVO Error Message') >= 0) return null;
  var lines = text.split('\n');
  if (lines[lines.length - 1] == '') lines.pop();
  for (var i = 0; i < lines.length; i++) {
    var l = lines[i];
    if (l.charAt(l.length - 1) == '\r') lines[i] = l.substring(0, l.length - 1);
  }
  return lines.length ? lines : null;
}

// One member into its arrays. A required member that is missing, or any
// member whose line count differs from the others, turns the instant
// search off for good: the arrays would not describe the same entries.
// Without the topic member the search runs without topics.
function instantLoad(member, optional, take) {
  var param = instantLibraryParam();
  if (!param) return;
  instantLoadsPending++;
  var request = new XMLHttpRequest();
  request.onreadystatechange = function () {
    if (request.readyState != 4) return;
    instantLoadsPending--;
    var lines = instantLines(request);
    if (!lines) {
      if (!optional) instantLoadFailed = true;
    } else if (totalEntries >= 0 && lines.length != totalEntries) {
      instantLoadFailed = true;
    } else {
      if (totalEntries < 0) totalEntries = lines.length;
      take(lines);
      isArraysLoaded++;
    }
    if (instantLoadFailed) isArraysLoaded = 0;
    instantState = isArraysLoaded;
  };
  request.open('GET', kvosrvURL + '?VR=' + VR + '&' + param + '&fn=' + member, true);
  request.send(null);
}

function sendAjaxInstant_ctw() {
  instantLoad('ctw_metadata.txt', false, function (lines) { ctw = lines; });
}
function sendAjaxInstant_topictitle() {
  instantLoad('topictitle_metadata.txt', true, function (lines) {
    for (var i = 0; i < lines.length; i++) {
      var at = lines[i].indexOf('|$|');
      var names = at >= 0 ? lines[i].substring(0, at) : lines[i];
      var anchors = at >= 0 ? lines[i].substring(at + 3) : '';
      topictitlenames[i] = names ? names.split('|') : [];
      topicText[i] = [];
      for (var k = 0; k < topictitlenames[i].length; k++) topicText[i][k] = decodeEntities(topictitlenames[i][k]);
      topictitlechapters[i] = anchors ? anchors.split('|') : [];
    }
    instantTopics = true;
  });
}
function sendAjaxInstant_title() {
  instantLoad('title_metadata.txt', false, function (lines) {
    title = lines;
    for (var i = 0; i < lines.length; i++) titleText[i] = lines[i].replace(/&amp;/g, '&');
  });
}
function sendAjaxInstant_bitmap() {
  instantLoad('btm_metadata.txt', false, function (lines) { bitmap = lines; });
}
function sendAjaxInstant_docno() {
  instantLoad('docno_metadata.txt', false, function (lines) {
    for (var i = 0; i < lines.length; i++) {
      var f = lines[i].split('|');
      var type = parseInt(f[0], 10);
      fileType[i] = isNaN(type) ? -1 : type;
      if (type === 0) {
        fileName[i] = (f[1] || '') + '.html';
        path[i] = f[2] || '';
        docID[i] = '';
        docType[i] = ['0', 'Folder'];
      } else if (!f[1] || /(\.htm|\.pdf)/i.test(f[1])) {
        fileName[i] = ''; path[i] = ''; docID[i] = ''; docType[i] = ['', ''];
      } else {
        var revision = f[2] || '';
        docID[i] = clean_up_docid(revision ? f[1] + ' ' + revision : f[1]);
        docIDPlain[i] = docID[i].replace(/ /g, '');
        docType[i] = docTypeOfClass(lastDocClass);
        fileName[i] = docidtofilename(f[1], revision, type);
        path[i] = '';
      }
    }
  });
}

(function () {
  if (!instantLibraryParam()) {
    alert('Could not fetch instant search index. Missing li or id or db parameter.');
    return;
  }
  sendAjaxInstant_ctw();
  sendAjaxInstant_topictitle();
  sendAjaxInstant_title();
  if (isCatEnabled) sendAjaxInstant_bitmap();
  sendAjaxInstant_docno();
})();

// ---- Constants and search state ----
var MAX_INSTANT_RESULTS = 25;
var max_hits = 25;
var IMG_BLANK = 124, IMG_HEAD = 99, IMG_FOLDER = 105, IMG_HTML = 10, IMG_PDF = 12, IMG_SHEET = 118;
var Instantall = 0, Isdoc = 0;
var searchPattern = '', original_searchPattern = '', dispVal = '';
var matchCount = 0, resCount = 0, keyHeads = 0, topicHeads = 0;
var hit_type = [], resultSet = [], instantFolders = [];
var isPrsrch = false, instantPhrase = '', instantWords = [];
var instantPrevUrl = '';

var SEPARATORS = "@!.,:;=~^$<>{}[]()`'%\\/";
var WORDBREAK = "\\s,.:$/\\\\=;<>()\\[\\]@!|{}~`'%^";
var WORDBREAK_DOC = "\\s,.:$\\\\=;<>()\\[\\]@!|{}~`'%^";

function instantImage(number) { return kvosrvURL + '?VR=' + VR + '&AC=TBIMG&IM=' + number; }
function instantForm() {
  try { return top.kivotbar.document.forms['lib']; } catch (e) { return null; }
}
function instantDocFrame() {
  try { return top.kivomain && top.kivomain.kivodoc ? top.kivomain.kivodoc : null; } catch (e) { return null; }
}
function instantList() {
  var d = instantDocFrame();
  try {
    if (!d || !d.document) return null;
    return d.document.getElementById('search_list_is') || d.document.getElementById('instantResults');
  } catch (e) { return null; }
}
function instantReady() {
  return !instantLoadFailed && totalEntries >= 0 && instantLoadsPending == 0 && isArraysLoaded >= (isCatEnabled ? 4 : 3);
}
function instantButtons(enable) {
  var tb = top.kivotbar;
  if (!tb || !tb.disableBut) return;
  var ids = ['b3', 'search_hit', 'b6', 'b4'];
  for (var i = 0; i < ids.length; i++) if (enable) tb.enableBut(ids[i]); else tb.disableBut(ids[i]);
}
function instantFieldValue() {
  var f = instantForm();
  return f && f.elements['PA'] ? String(f.elements['PA'].value) : '';
}
function instantPromptShown(value) {
  var f = instantForm();
  var stb = f && f.elements['STB'] ? f.elements['STB'].value : '1';
  return typeof promptText != 'undefined' && value == promptText[stb];
}
function isSeparator(c) { return SEPARATORS.indexOf(c) >= 0; }
function instantQualifies(p) {
  if (!/[^\s"]/.test(p)) return false;
  for (var i = 0; i < p.length; i++) {
    var c = p.charAt(i);
    if (!/\s/.test(c) && !isSeparator(c)) return true;
  }
  return false;
}

// ---- Starting ----
function startInstantSearch() {
  var value = instantFieldValue();
  // Typing again after "Show All Hits" is a new search with the usual limit.
  if (Instantall == 1 && value != instantAllPattern) Instantall = 0;
  if (Instantall == 1 || Isdoc == 1) {
    MAX_INSTANT_RESULTS = 50000;
    if (/^\s*$/.test(value) || instantPromptShown(value)) value = '*';
  } else {
    MAX_INSTANT_RESULTS = 25;
  }
  if (fullSearchPattern !== null && Instantall != 1 && Isdoc != 1) {
    if (value == fullSearchPattern) return;
    fullSearchPattern = null;
  }
  searchPattern = value;
  original_searchPattern = value;
  if (!instantReady()) return;
  if (instantQualifies(value) && !instantPromptShown(value)) {
    instantButtons(false);
    var d = instantDocFrame();
    var url = '';
    try { url = d ? String(d.location.href) : ''; } catch (e) {}
    if (/\.(fdp|pdf)($|[?&#])/i.test(url)) {
      instantPrevUrl = url;
      d.location.href = kvosrvURL + '?VR=' + VR + '&' + instantLibName.toLowerCase() + '=' +
                        encodeURIComponent(instantLibValue) + '&AC=INSTANT';
      instantAwaitPage(0);
    } else if (instantList()) {
      performSearch();
    } else {
      writeResults();
    }
  } else if (instantList()) {
    // The page the results replaced comes back. Stepping back in the
    // frame's history could leave the library when the frame has none.
    var f = instantForm();
    try {
      if (top.kivotbar.reloadSearchField && f && top.kivotbar.document.activeElement != f.elements['PA'])
        top.kivotbar.reloadSearchField();
    } catch (e) {}
    var frame = instantDocFrame();
    if (frame && instantPrevUrl) frame.location.replace(instantPrevUrl);
    instantPrevUrl = '';
  }
}

// The instant page, once loaded, gets the results.
function instantAwaitPage(tries) {
  if (instantList()) { performSearch(); return; }
  if (tries < 600) setTimeout(function () { instantAwaitPage(tries + 1); }, 50);
}

// ---- Pattern expansion ----
function startsWithAny(word, row) {
  for (var i = 0; i < row.length; i++) if (row[i].toLowerCase().indexOf(word) == 0) return true;
  return false;
}

function selectRowInSynonymArray(word, row) {
  var w = String(word).toLowerCase();
  var starts = 0, hyphenated = false;
  for (var i = 0; i < row.length; i++) {
    var term = row[i].toLowerCase();
    if (term == w) return row.join(' | ');
    if (term.indexOf(w) == 0) starts++;
    if (term.indexOf('-') >= 0) hyphenated = true;
  }
  if (!starts) return '';
  var dash = w.indexOf('-');
  if (dash >= 0) {
    var plain = w.substring(0, dash) + w.substring(dash + 1);
    if (startsWithAny(plain, row)) return word + ' | ' + plain;
  } else if (hyphenated) {
    for (var p = 1; p < w.length; p++) {
      var h = w.substring(0, p) + '-' + w.substring(p);
      if (startsWithAny(h, row)) return word + ' | ' + h;
    }
  }
  if (starts < row.length) {
    var cut = [];
    for (var k = 0; k < row.length; k++) {
      var t = row[k].length > w.length ? row[k].substring(0, w.length) : row[k];
      if (cut.indexOf(t) < 0) cut.push(t);
    }
    return cut.join(' | ');
  }
  return '';
}

function depCheck(word) {
  var w = String(word).toLowerCase();
  for (var i = 0; i < depArray.length; i++) {
    var key = depArray[i][0];
    if (key.charAt(0) > w.charAt(0)) break;
    if (key == w) {
      var preferred = String(depArray[i][1]).split(',');
      var out = key + ' | ' + preferred[0].replace(/^\s+|\s+$/g, '');
      if (preferred.length > 1) out += ' | ' + preferred[1].replace(/^\s+|\s+$/g, '');
      return out;
    }
  }
  return '';
}

function synPattern(pattern) {
  if (pattern.length < 2 || pattern.indexOf('"') >= 0) return pattern;
  var words = pattern.split(' ');
  var out = '';
  var afterShort = false;
  for (var i = 0; i < words.length; i++) {
    var word = words[i];
    if (word.length < 2 || (afterShort && word.charAt(0) == '-')) {
      out += word + ' ';
      afterShort = word.length < 2;
      continue;
    }
    afterShort = false;
    if (word.charAt(0) == '-') { out += word + ' '; continue; }
    var lead = '';
    if (word.length > 2 && (word.charAt(0) == '+' || word.charAt(0) == '|')) {
      lead = word.charAt(0);
      word = word.substring(1);
    }
    var replaced = '';
    for (var r = 0; r < synArray.length && !replaced; r++) replaced = selectRowInSynonymArray(word.toLowerCase(), synArray[r]);
    if (replaced) word = '(' + replaced + ')';
    else if ((replaced = depCheck(word))) word = '(' + replaced + ')';
    else if (word.indexOf('-') > 0) word = '(' + word + ' | ' + word.replace('-', '') + ') ';
    out += lead + word + ' ';
  }
  return out;
}

// ---- Expressions ----
function escapeRegExpChars(text) { return text.replace(/[\[\\.\^$|?*+(){}\]]/g, '\\$&'); }

// A word as expression text: '?' one character and '*' a run of
// characters that are no word break.
function wordExpression(word, breaks) {
  var out = '';
  for (var i = 0; i < word.length; i++) {
    var c = word.charAt(i);
    if (c == '?') out += '[^' + breaks + ']';
    else if (c == '*') out += '[^' + breaks + ']*';
    else out += escapeRegExpChars(c);
  }
  return out;
}

function boldWords(words) {
  var out = '';
  for (var i = 0; i < words.length; i++) {
    var w = words[i];
    if (w.op == 'or') out += ' or ';
    else if (w.op == 'not') out += i ? ' and not ' : ' not ';
    else if (i) out += ' and ';
    out += '<b>' + escapeHtmlText(w.text) + '</b>';
  }
  return out;
}

// The expanded pattern as a phrase or a list of words with their operator
// (and, or, not); false when nothing can be searched.
function createRegExpWith(pattern, separators) {
  isPrsrch = false;
  instantPhrase = '';
  instantWords = [];
  var p = String(pattern);
  if (p.indexOf('"') >= 0) {
    p = p.replace(/^\s+|\s+$/g, '');
    var quotes = p.split('"').length - 1;
    var first = p.charAt(0) == '"', last = p.charAt(p.length - 1) == '"';
    if (quotes > 2 || (quotes == 2 && !(first && last && p.length > 1)) || (quotes == 1 && !first && !last)) {
      dispVal = '<b>' + escapeHtmlText(p) + '</b>';
      return false;
    }
    if (quotes == 1) p = first ? p + '"' : '"' + p;
    var phrase = p.substring(1, p.length - 1);
    dispVal = '<b>&quot;' + escapeHtmlText(phrase) + '&quot;</b>';
    return processRegExp('"' + phrase + '"');
  }
  var text = '';
  for (var i = 0; i < p.length; i++) text += separators.indexOf(p.charAt(i)) >= 0 ? ' ' : p.charAt(i);
  text = text.replace(/^[\s|+\-]+/, '').replace(/\s+$/, '');
  text = text.replace(/ \+/g, ' ').replace(/^\+/, '');
  text = text.replace(/\*+/g, '*').replace(/\?+/g, '?');
  text = text.replace(/(^|\s)[*?](?=\s|$)/g, ' ');
  text = text.replace(/(^|\s)-/g, ' - ').replace(/\|/g, ' | ');
  text = text.replace(/\s+/g, ' ').replace(/^\s+|\s+$/g, '');
  var op = 'and';
  var words = text ? text.split(' ') : [];
  for (var k = 0; k < words.length; k++) {
    var w = words[k];
    if (w == '|') { op = 'or'; continue; }
    if (w == '-') { op = 'not'; continue; }
    instantWords.push({ op: instantWords.length ? op : (op == 'not' ? 'not' : 'and'), text: w });
    op = 'and';
  }
  dispVal = instantWords.length ? boldWords(instantWords) : '<b>' + escapeHtmlText(original_searchPattern) + '</b>';
  return processRegExp(text);
}

function createRegExp(pattern) { return createRegExpWith(pattern, SEPARATORS); }
function createRegExpdoc(pattern) {
  if (!createRegExpWith(pattern, SEPARATORS.replace('/', ''))) return false;
  return processRegExpdoc();
}

function processRegExp(expression) {
  if (expression.charAt(0) == '"') {
    isPrsrch = true;
    instantPhrase = expression.substring(1, expression.length - 1);
    return /\S/.test(instantPhrase);
  }
  return true;
}

// Document numbers: a phrase loses its blanks; a single word without
// separators matches with or without blanks between its characters.
function processRegExpdoc() {
  if (isPrsrch) instantPhrase = instantPhrase.replace(/\s+/g, '');
  return true;
}

function makeRegExp(source, flags) {
  try { return new RegExp(source, flags); } catch (e) { return null; }
}

// One expression per word for titles, document numbers and topic titles:
// [{op, re}], or null when no search can be made.
function createPatt(breaks, blankFree) {
  if (isPrsrch) {
    var re = makeRegExp(blankFree ? blankInsensitive(instantPhrase, breaks) : escapeRegExpChars(instantPhrase), 'i');
    return re ? [{ op: 'and', re: re }] : null;
  }
  if (!instantWords.length) return wildcardOnly() ? [{ op: 'and', re: /[\s\S]*/ }] : null;
  var out = [];
  for (var i = 0; i < instantWords.length; i++) {
    var w = instantWords[i];
    var source = blankFree && instantWords.length == 1 && !/[@!.,:;=~^$<>{}\[\]()`'%\\]/.test(w.text)
                     ? blankInsensitive(w.text, breaks)
                     : wordExpression(w.text, breaks);
    var r = makeRegExp(source, 'i');
    if (!r) return null;
    out.push({ op: w.op, re: r });
  }
  return out;
}

function blankInsensitive(text, breaks) {
  var out = '';
  var t = text.replace(/\s+/g, '');
  for (var i = 0; i < t.length; i++) out += (i ? ' *' : '') + wordExpression(t.charAt(i), breaks);
  return out;
}

function wildcardOnly() { return /^[\s*?]+$/.test(original_searchPattern); }

function operatorsInSuccession() {
  var t = String(original_searchPattern).replace(/^\s+|\s+$/g, '');
  var m = /(^|\s)([|\-])\s*([|\-])/.exec(' ' + t);
  if (m) {
    alert('Logical operators may not occur in succession:  ' + m[2] + ' ' + m[3]);
    return true;
  }
  return false;
}

// Catchword expressions (mode 0 the main catchword, mode 1 the further
// ones); null when no search can be made.
function createPattCtw(mode) {
  if (isPrsrch) {
    var ph = escapeRegExpChars(instantPhrase);
    var re = makeRegExp(mode == 0 ? '^' + ph + '(\\||$)' : '\\|' + ph + '(\\||$)', 'i');
    return re ? [{ op: 'and', re: re }] : null;
  }
  if (!instantWords.length) return null;
  var typed = String(original_searchPattern);
  if (/[|\-]\s*$/.test(typed.replace(/\s+$/, ''))) return null;
  var single = instantWords.length == 1;
  var plainOps = true;
  for (var i = 0; i < instantWords.length; i++) if (instantWords[i].op != 'and') plainOps = false;
  var out = [];
  if (single || (plainOps && typed.indexOf('[') < 0)) {
    var text = '';
    for (var k = 0; k < instantWords.length; k++) text += (k ? ' ' : '') + wordExpression(instantWords[k].text, WORDBREAK);
    var r = makeRegExp(mode == 0 ? '^' + text : (single ? '\\|' + text : text), 'i');
    return r ? [{ op: 'and', re: r }] : null;
  }
  var alternatives = expansionPhrases();
  if (alternatives) {
    for (var a = 0; a < alternatives.length; a++) {
      var ra = makeRegExp((mode == 0 ? '^' : '') + alternatives[a], 'i');
      if (!ra) return null;
      out.push({ op: a ? 'or' : 'and', re: ra });
    }
    return out;
  }
  for (var j = 0; j < instantWords.length; j++) {
    var w = instantWords[j];
    var rw = makeRegExp((mode == 0 ? '^' : '\\|') + wordExpression(w.text, WORDBREAK), 'i');
    if (!rw) return null;
    out.push({ op: w.op, re: rw });
  }
  return out;
}

// When the '|' of the pattern all come from the expansion, the typed words'
// alternatives as phrases: 'A | B C' gives 'A C' and 'B C'.
function expansionPhrases() {
  var typed = String(original_searchPattern);
  if (typed.indexOf('|') >= 0 || / -/.test(' ' + typed) || typed.indexOf('[') >= 0) return null;
  var expanded = synPattern(typed);
  var groups = [];
  var re = /\(([^)]*)\)|(\S+)/g, m;
  while ((m = re.exec(expanded))) {
    var alts = m[1] !== undefined ? m[1].split('|') : [m[2]];
    var list = [];
    for (var i = 0; i < alts.length; i++) {
      var t = alts[i].replace(/^\s+|\s+$/g, '');
      if (t) list.push(wordExpression(t, WORDBREAK));
    }
    if (list.length) groups.push(list);
  }
  var phrases = [''];
  for (var g = 0; g < groups.length; g++) {
    var next = [];
    for (var p = 0; p < phrases.length && next.length < 64; p++)
      for (var q = 0; q < groups[g].length; q++) next.push(phrases[p] + (g ? ' ' : '') + groups[g][q]);
    phrases = next;
  }
  return phrases.length && phrases[0] ? phrases : null;
}

// Words combined left to right: and, or after '|', and not after '-'.
function matchWords(patterns, text) {
  var result = false;
  for (var i = 0; i < patterns.length; i++) {
    var p = patterns[i];
    if (i > 0 && p.op != 'or' && !result) {
      // Only a following '|' can make a false result true again.
      if (i + 1 < patterns.length && patterns[i + 1].op == 'or') continue;
      return false;
    }
    if (i > 0 && p.op == 'or' && result) continue;
    var hit = p.re.test(text);
    result = p.op == 'not' ? !hit : hit;
  }
  return result;
}

// ---- Category filter ----
function instantFilterBitmap() {
  var b = typeof currentBitmap != 'undefined' && currentBitmap ? currentBitmap : (typeof dwf_default != 'undefined' ? dwf_default : '');
  return String(b || '').split('|').slice(0, 32);
}
function instantFilterOn(groups) {
  for (var i = 0; i < groups.length; i++) if (parseInt(groups[i], 16) > 0) return true;
  return false;
}
// False when the entry's bitmap shares no bit with a selected group.
function filterInstantSearch(i, groups) {
  if (!bitmap[i]) return false;
  var own = bitmap[i].split('|');
  for (var g = 0; g < groups.length; g++) {
    var want = parseInt(groups[g], 16);
    if (!(want > 0)) continue;
    var have = parseInt(own[g] || '0', 16);
    if (!((have || 0) & want)) return false;
  }
  return true;
}

// ---- Searching ----
function getCatchword(i) {
  var line = ctw[i] || '';
  if (line.charAt(0) == '|') return '';
  var bar = line.indexOf('|');
  return bar >= 0 ? line.substring(0, bar) : line;
}

function generateLinkTarget(i, catchword, anchor) {
  var url = kvosrvURL + '?' + instantLibName + '=' + encodeURIComponent(instantLibValue) + '&ST=INSTANT';
  if (original_searchPattern != '*') url += '&PA=' + encodeURIComponent(original_searchPattern.replace(/&/g, ''));
  url += '&FN=' + encodeURIComponent(fileName[i]);
  if (catchword) url += '&CH=KW:' + encodeURIComponent(catchword.replace(/ /g, '_').toUpperCase());
  if (anchor) url += '#' + (anchor.indexOf('CHAPTER') == 0 ? anchor : 'CHAPTER' + anchor);
  return url;
}

// The further catchwords of an entry that match, in line order, once each.
function extractTokens(i, patterns) {
  var words = (ctw[i] || '').split('|').slice(1);
  var out = [];
  for (var k = 0; k < words.length; k++) {
    var w = words[k];
    if (!w || out.indexOf(w) >= 0) continue;
    if (tokenMatches(w, patterns, 0)) out.push(w);
  }
  return out;
}

// A token matches the phrase, the single word (at its start for catchwords)
// or any word that is not negated.
function tokenMatches(token, patterns, anywhere) {
  if (isPrsrch) return token.toLowerCase() == instantPhrase.toLowerCase() ||
                       (anywhere && token.toLowerCase().indexOf(instantPhrase.toLowerCase()) >= 0);
  var list = instantWords.length ? instantWords : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i].op == 'not') continue;
    var re = makeRegExp((anywhere ? '' : '^') + wordExpression(list[i].text, WORDBREAK), 'i');
    if (re && re.test(token)) return true;
  }
  if (!list.length) return false;
  // Rebuilt phrases of a synonym expansion.
  for (var p = 0; p < patterns.length; p++) {
    var src = patterns[p].re.source.replace(/^\\\|/, '').replace(/^\^/, '');
    var rp = makeRegExp('^' + src, 'i');
    if (patterns[p].op != 'not' && rp && rp.test(token)) return true;
  }
  return false;
}

function extractTokensForTopicTitle(i, patterns) {
  var names = topicText[i] || [];
  var out = [];
  for (var k = 0; k < names.length; k++) {
    var name = names[k];
    if (name && matchWords(patterns, name)) out.push(k);
  }
  return out;
}

function addInstantRow(i, catchword, links, target) {
  resultSet.push({ index: i, catchword: catchword, links: links, target: target });
  resCount++;
}

function performSearch() {
  if (!instantReady()) return;
  if (!instantList()) { writeResults(); return; }
  var limit = MAX_INSTANT_RESULTS;
  matchCount = 0; resCount = 0; keyHeads = 0; topicHeads = 0;
  resultSet = []; instantFolders = []; hit_type = [];
  for (var n = 0; n < totalEntries; n++) hit_type[n] = -1;
  var expanded = synPattern(searchPattern);
  var ready = !operatorsInSuccession() && createRegExp(expanded);
  var titlePatt = ready ? createPatt(WORDBREAK, false) : null;
  var ctw0 = ready ? createPattCtw(0) : null;
  var ctw1 = ready ? createPattCtw(1) : null;
  var phrase = isPrsrch, phraseText = instantPhrase, words = instantWords;
  var docPatt = createRegExpdoc(expanded) ? createPatt(WORDBREAK_DOC, true) : null;
  isPrsrch = phrase; instantPhrase = phraseText; instantWords = words;
  if (!ready) { performSort(); return; }

  var groups = isCatEnabled ? instantFilterBitmap() : [];
  var filtering = isCatEnabled && instantFilterOn(groups);
  var usable = function (i) {
    if (hit_type[i] >= 0 || !fileName[i]) return false;
    if (Isdoc == 1 && fileType[i] === 0) return false;
    return !filtering || filterInstantSearch(i, groups);
  };

  var i;
  if (ctw0) for (i = 0; i < totalEntries; i++) {
    var line = ctw[i] || '';
    if (!usable(i) || !line || line == '|') continue;
    if (!matchWords(ctw0, line)) continue;
    hit_type[i] = 1;
    matchCount++;
    if (matchCount <= limit) addInstantRow(i, getCatchword(i), '', generateLinkTarget(i, getCatchword(i)));
  }
  if (titlePatt) for (i = 0; i < totalEntries; i++) {
    if (!usable(i)) continue;
    if (!matchWords(titlePatt, titleText[i] || '')) continue;
    hit_type[i] = 2;
    if (fileType[i] === 0) { instantFolders.push(i); continue; }
    if (matchCount < limit) addInstantRow(i, getCatchword(i), '', generateLinkTarget(i));
    matchCount++;
  }
  if (ctw1) for (i = 0; i < totalEntries; i++) {
    var l1 = ctw[i] || '';
    if (!usable(i) || !l1 || l1 == '|') continue;
    if (!matchWords(ctw1, l1)) continue;
    hit_type[i] = 3;
    matchCount++;
    if (matchCount < limit) {
      var found = extractTokens(i, ctw1), links = [], first = '';
      for (var k = 0; k < found.length && matchCount < limit; k++) {
        var target = generateLinkTarget(i, found[k]);
        if (!first) first = target;
        links.push("<a href='" + escapeHtmlText(target) + "' target='_self'>" + escapeHtmlText(found[k]) + '</a>');
        matchCount++;
        keyHeads++;
      }
      addInstantRow(i, getCatchword(i), links.join(' <br> '), first || generateLinkTarget(i));
    }
  }
  if (titlePatt && instantTopics) for (i = 0; i < totalEntries; i++) {
    if (!usable(i) || !(topictitlenames[i] || []).length) continue;
    var topics = extractTokensForTopicTitle(i, titlePatt);
    if (!topics.length) continue;
    hit_type[i] = 4;
    matchCount++;
    if (matchCount < limit) {
      var tl = [], tfirst = '';
      for (var t = 0; t < topics.length && matchCount < limit; t++) {
        var at = topics[t];
        var ttarget = generateLinkTarget(i, '', (topictitlechapters[i] || [])[at] || '');
        if (!tfirst) tfirst = ttarget;
        tl.push("<a href='" + escapeHtmlText(ttarget) + "' title='Show topic' target='_self'>" +
                highlightMETA(decodeEntities(topictitlenames[i][at]), titlePatt) + '</a>');
        matchCount++;
        topicHeads++;
      }
      addInstantRow(i, getCatchword(i), tl.join(' <br> '), tfirst || generateLinkTarget(i));
    }
  }
  if (docPatt) for (i = 0; i < totalEntries; i++) {
    if (!usable(i) || !docID[i]) continue;
    if (!matchWords(docPatt, docIDPlain[i] || '')) continue;
    hit_type[i] = 5;
    matchCount++;
    if (matchCount <= limit) addInstantRow(i, getCatchword(i), '', generateLinkTarget(i));
  }
  // The folders whose titles matched come last.
  for (var f = 0; f < instantFolders.length; f++) {
    if (matchCount < limit) addInstantRow(instantFolders[f], '', '', generateLinkTarget(instantFolders[f]));
    matchCount++;
  }
  instantPatterns = { title: titlePatt, ctw0: ctw0, doc: docPatt };
  performSort();
}
var instantPatterns = { title: null, ctw0: null, doc: null };

// A changed search field starts the search again instead.
function instantPatternChanged() {
  return original_searchPattern != '*' && instantFieldValue() != original_searchPattern &&
         !(Instantall == 1 || Isdoc == 1);
}

function performSort() {
  if (instantPatternChanged()) { startInstantSearch(); return; }
  resultSet.sort(sortInstant);
  performOutput();
}

function sortInstant(a, b) {
  var fa = fileType[a.index] === 0, fb = fileType[b.index] === 0;
  if (fa != fb) return fa ? -1 : 1;
  var ta, tb;
  if (fa) {
    ta = String(title[a.index] || '').toUpperCase();
    tb = String(title[b.index] || '').toUpperCase();
    return ta < tb ? -1 : ta > tb ? 1 : 0;
  }
  if (hit_type[a.index] != hit_type[b.index]) return hit_type[a.index] - hit_type[b.index];
  var ka = parseInt((docType[a.index] || [])[0], 10) || 0, kb = parseInt((docType[b.index] || [])[0], 10) || 0;
  if (ka != kb) return ka - kb;
  ta = (a.catchword + String(title[a.index] || '')).toUpperCase();
  tb = (b.catchword + String(title[b.index] || '')).toUpperCase();
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

function instantRowIcon(i) {
  if (fileType[i] === 0) return "<img src='" + instantImage(IMG_FOLDER) + "' title='Folder path: /" + escapeHtmlText(path[i]) + "' alt='' border='0' />";
  if (fileType[i] == 2) return "<img src='" + instantImage(IMG_PDF) + "' title='PDF document' alt='' border='0' />";
  if (fileType[i] == 3) return "<img src='" + instantImage(IMG_SHEET) + "' title='Microsoft Excel document' alt='' border='0' />";
  return "<img src='" + instantImage(IMG_HTML) + "' title='HTML document' alt='' border='0' />";
}

// The heading's table and the rows' share their column widths, so that each
// heading stands over its values.
function instantColumns() {
  return "<colgroup><col width='20' /><col /><col width='140' /><col width='200' /></colgroup>";
}

function performOutput() {
  if (instantPatternChanged()) { startInstantSearch(); return; }
  var list = instantList();
  if (!list) return;
  var limit = MAX_INSTANT_RESULTS;
  var html = "<table class='instantrows instantcols' width='100%' cellspacing='0' cellpadding='2' border='0'>" +
             instantColumns();
  for (var r = 0; r < resultSet.length; r++) {
    var row = resultSet[r], i = row.index, type = hit_type[i];
    var shownTitle = escapeHtmlText(decodeEntities(String(title[i] || '')));
    if (type == 2 && instantPatterns.title) shownTitle = highlightMETA(decodeEntities(String(title[i] || '')), instantPatterns.title);
    var cw = '';
    if (row.catchword) {
      cw = type == 1 && instantPatterns.ctw0 ? highlightCTW(row.catchword, instantPatterns.ctw0) : escapeHtmlText(row.catchword);
      cw = "<span style='font-family:monospace'>" + cw + ': </span>';
    }
    var main = type == 1 || type == 2 || type == 5 || fileType[i] === 0
                   ? "<a href='" + escapeHtmlText(row.target) + "' target='_self'>" + cw + shownTitle + '</a>'
                   : cw + shownTitle;
    if (row.links) main += "<div class='instantlinks' style='margin-left:16px'>" + row.links + '</div>';
    var id = escapeHtmlText(docID[i] || '');
    if (type == 5 && instantPatterns.doc) id = highlightMETA(docID[i], instantPatterns.doc, true);
    html += "<tr class='" + (r % 2 ? 'b2' : 'b1') + " instantrow' data-hit='" + type + "'><td valign='top' width='20'>" + instantRowIcon(i) +
            "</td><td valign='top'>" + main + "</td><td valign='top' class='s2'>" +
            escapeHtmlText((docType[i] || ['', ''])[1]) + "</td><td valign='top' class='s2' nowrap='nowrap'>" + id + '</td></tr>';
  }
  html += '</table>';
  var stars = original_searchPattern == '*' || original_searchPattern == '?';
  var footer = '';
  if (matchCount == 0) {
    var filtered = isCatEnabled && instantFilterOn(instantFilterBitmap());
    footer += "<p class='instantnone'>No documents matching " + dispVal +
              ' in document title/keyword/topic-title/identity' + (filtered ? ' with current filter selections.' : '.') + '</p>';
    if (!stars) footer += instantBodyLink('Show Results in Body Text ');
  } else {
    if (matchCount > limit) {
      footer += "<p class='instantmore'>...</p><p class='instantcount'>" + (matchCount - keyHeads - topicHeads) + '&nbsp;hits found</p>';
    } else if (Instantall == 1 || Isdoc == 1) {
      footer += "<p class='instantcount'>" + matchCount + '&nbsp;hits found</p>';
    }
    if (stars && matchCount > limit) {
      footer += "<p><a href='#' class='instantall' onclick='top.instantShowAll(); return false;'>Show All Hits &raquo;</a></p>";
    } else if (!stars) {
      footer += instantBodyLink('Show All Results ');
    }
  }
  list.innerHTML = html + footer;
}

function instantBodyLink(text) {
  return "<div class='hr'></div><p class='s2'>Hits in body text</p><p><a href='#' class='instantbody' " +
         "onclick='top.instantFullSearch(); return false;'>" + text + '&raquo;</a></p>';
}

var instantAllPattern = '';
function instantShowAll() {
  instantAllPattern = instantFieldValue();
  Instantall = 1;
  Isdoc = 0;
  startInstantSearch();
}

// The full search of the toolbar's form.
function instantFullSearch() {
  var f = instantForm();
  if (!f) return;
  Instantall = 0;
  Isdoc = 0;
  if (typeof checkSearch != 'function' || checkSearch()) f.submit();
}

// ---- Text helpers ----
function escapeHtmlText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                     .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function decodeEntities(text) {
  return String(text).replace(/&(#x[0-9a-f]+|#[0-9]+|amp|lt|gt|quot|apos|nbsp);/gi, function (all, e) {
    var l = e.toLowerCase();
    if (l == 'amp') return '&';
    if (l == 'lt') return '<';
    if (l == 'gt') return '>';
    if (l == 'quot') return '"';
    if (l == 'apos') return "'";
    if (l == 'nbsp') return '\u00a0';
    var code = l.charAt(1) == 'x' ? parseInt(l.substring(2), 16) : parseInt(l.substring(1), 10);
    return isNaN(code) ? all : String.fromCharCode(code);
  });
}

// The text with the parts that the expressions match in bold.
function highlightWith(text, expressions) {
  var marks = [];
  for (var i = 0; i < expressions.length; i++) {
    if (!expressions[i]) continue;
    var re = makeRegExp(expressions[i], 'gi');
    if (!re) continue;
    var m;
    while ((m = re.exec(text))) {
      if (!m[0].length) { re.lastIndex++; continue; }
      marks.push([m.index, m.index + m[0].length]);
    }
  }
  marks.sort(function (a, b) { return a[0] - b[0]; });
  var out = '', at = 0;
  for (var k = 0; k < marks.length; k++) {
    var s = Math.max(marks[k][0], at), e = marks[k][1];
    if (e <= at) continue;
    out += escapeHtmlText(text.substring(at, s)) + '<b>' + escapeHtmlText(text.substring(s, e)) + '</b>';
    at = e;
  }
  return out + escapeHtmlText(text.substring(at));
}

function highlightCTW(text, patterns) {
  var list = [];
  for (var i = 0; i < patterns.length; i++)
    if (patterns[i].op != 'not') list.push(patterns[i].re.source.replace(/^\^/, '').replace(/\(\\\|\|\$\)$/, ''));
  return highlightWith(text, list);
}

function highlightMETA(text, patterns, blankFree) {
  var list = [];
  for (var i = 0; i < patterns.length; i++) {
    if (patterns[i].op == 'not') continue;
    var src = patterns[i].re.source;
    if (src == '[\\s\\S]*') continue;
    list.push(src);
  }
  return highlightWith(String(text), list);
}

// ---- The results page ----
function instantMenuItem(action, text) {
  return "<li><a href='#' onclick='top.instantMenuAction(\"" + action + "\"); return false;'>" + text + '</a></li>';
}

function writeResults() {
  var d = instantDocFrame();
  if (!d) return;
  var current = '';
  try { current = String(d.location.href); } catch (e) {}
  if (!instantList() && current && current.indexOf('about:') != 0) instantPrevUrl = current;
  var notes = useNotes_var == 1 && libBlackList != 1;
  var html =
      '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" ' +
      '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n' +
      '<html xmlns="http://www.w3.org/1999/xhtml"><head>' +
      '<meta http-equiv="Content-Type" content="text/html; charset=UTF-8" />' +
      '<title>Search Results</title><style type="text/css">' +
      'body { font-family: Verdana, Arial, sans-serif; font-size: 10pt; margin: 0; }' +
      '#searchHead { position: fixed; top: 0; left: 0; right: 0; background-color: #FFFFFF; padding: 2px 4px; }' +
      '#search_list_is { margin-top: 48px; padding: 0 4px; }' +
      '.b1 { background-color: #FFFFFF; } .b2 { background-color: #F0F4F8; } .s2 { font-size: 9pt; }' +
      '.hr { border-top: 1px solid #cccccc; margin-top: 8px; }' +
      'a { color: #004499; text-decoration: none; } a:hover { text-decoration: underline; }' +
      '.context-menu { display: none; position: absolute; z-index: 10; margin: 0; padding: 2px 0; list-style: none;' +
      ' background-color: #FFFFFF; border: 1px solid #999999; font-size: 8pt; }' +
      '.context-menu li a { display: block; padding: 2px 12px; color: #000000; }' +
      '.context-menu li.note { padding: 2px 12px; color: #666666; }' +
      'table.instantcols { table-layout: fixed; } table.instantcols td { overflow-wrap: break-word; }' +
      // The server rewrites body tags of the pages it sends, even in
      // scripts: this one is for the browser alone.
      '</style></head><' + 'body oncontextmenu="return top.instantContextMenu(event)" ' +
      'onclick="top.instantHideMenus(document)">' +
      '<div id="searchHead"><table class="instantcols" width="100%" cellspacing="0" cellpadding="2" border="0">' +
      instantColumns() +
      '<tr><td colspan="4"><img src="' + instantImage(IMG_HEAD) + '" alt="" /> <b>Search Results</b></td></tr>' +
      '<tr><td width="20"><img src="' + instantImage(IMG_BLANK) + '" alt="" title="Document format" /></td>' +
      '<td><b>Title</b></td><td width="140"><b>Type</b></td><td width="200"><b>Identity</b></td></tr></table></div>' +
      '<div id="search_list_is"></div>' +
      '<ul class="context-menu" id="menu_Link">' +
      instantMenuItem('open', 'Open in New Window...') + instantMenuItem('bookmark', 'Bookmark this Link...') +
      instantMenuItem('copy', 'Copy this Link (clipboard)') +
      // (No lists of all notes of a library: no server here makes them.)
      (notes ? instantMenuItem('note', 'Add Note to Linked Document...') : '') +
      '</ul><ul class="context-menu" id="menu_Page">' +
      instantMenuItem('advsearch', 'Search for Documents Using Advanced Options') +
      instantMenuItem('docsearch', 'Search for Documents in Library Collection') +
      instantMenuItem('find', 'Find in Document Frame...') + instantMenuItem('info', 'Show Document Info') +
      instantMenuItem('copypage', 'Copy Link to Page (clipboard)') +
      '<li class="note">&lt;CTRL + Right-click&gt; to open browser menu</li></ul></body></html>';
  var doc = d.document;
  doc.open();
  doc.write(html);
  doc.close();
  instantButtons(false);
  performSearch();
}

var instantMenuLink = null;
function instantHideMenus(doc) {
  var menus = doc.querySelectorAll('ul.context-menu');
  for (var i = 0; i < menus.length; i++) menus[i].style.display = 'none';
}
function instantContextMenu(e) {
  if (!e || e.ctrlKey) return true;
  var doc = e.target && e.target.ownerDocument ? e.target.ownerDocument : null;
  if (!doc) return true;
  instantHideMenus(doc);
  instantMenuLink = e.target.closest ? e.target.closest('a[href]') : null;
  if (instantMenuLink && instantMenuLink.getAttribute('href') == '#') instantMenuLink = null;
  var menu = doc.getElementById(instantMenuLink ? 'menu_Link' : 'menu_Page');
  if (!menu) return true;
  var view = doc.defaultView;
  menu.style.left = (e.clientX + (view ? view.pageXOffset : 0)) + 'px';
  menu.style.top = (e.clientY + (view ? view.pageYOffset : 0)) + 'px';
  menu.style.display = 'block';
  if (e.preventDefault) e.preventDefault();
  return false;
}
function instantMenuAction(action) {
  var d = instantDocFrame();
  if (d) instantHideMenus(d.document);
  var href = instantMenuLink ? instantMenuLink.href : '';
  switch (action) {
    case 'open': if (href) window.open(href, '_blank'); return;
    case 'bookmark':
      if (!href) return;
      BookmarkUrl = href;
      BookmarkTitle = instantMenuLink.textContent || href;
      window.open(kvosrvURL + '?AC=BOOKMARK', 'KIVOBookmark', 'width=520,height=260,scrollbars=1,resizable=1');
      return;
    case 'copy': if (href) ClipCopyForNonIE(href); return;
    case 'note': {
      var m = /[?&]FN=([^&#]*)/i.exec(href);
      if (m) window.open(kvosrvURL + '?ID=' + encodeURIComponent(hashID) + '&AC=ANNOED&AN=NEW&FN=' + m[1], 'annoed',
                         'width=710,height=400,scrollbars=1,resizable=1');
      return;
    }
    case 'notelist': createlistwindow_CL(); return;
    case 'noteexport': exportToExcel_CL(); return;
    case 'advsearch': selFunc('advsearch'); return;
    case 'docsearch': selFunc('docsearch'); return;
    case 'find': pressButton('find'); return;
    case 'info': pressButton('info'); return;
    case 'copypage': pressButton('copytocb'); return;
  }
}
