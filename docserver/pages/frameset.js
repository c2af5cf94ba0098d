// The shared script of a library's top page: every frame calls it through
// top. The server fills the @NAME@ places (script-string escaped).
var kvosrvURL = '@SELF@';
var VR = '@VR@';
var basicUrl = kvosrvURL + '?VR=' + VR + '&AC=tbimg&IM=';
var tamoUrl = '@TAMOURL@';
var catCookieExpire = @CATEXPIRE@;
var filterImages = [basicUrl + '140', basicUrl + '142', basicUrl + '143'];
var helpArchive = '@HELPARCHIVE@';
var modernButtons = @MODERNBUTTONS@;
// The server works on a search as a pattern of at most this many characters
// and words.
var maxPatternLength = @MAXPATTERN@;
var maxSearchWords = @MAXWORDS@;
var searchTooLong = '@TOOLONG@';
var uiText = {
  t18: '@T18@', t19: '@T19@', t20: '@T20@', t21: '@T21@', t22: '@T22@', t23: '@T23@', t24: '@T24@',
  t25: '@T25@', t26: '@T26@', t27: '@T27@', t28: '@T28@', t29: '@T29@', t151: '@T151@', t154: '@T154@'
};
var promptText = ['Search in this library', 'Search in this library', 'Search in the library collection'];
var keksi = '';
var instantState = 0;
var enableCustContextMenu = true;
var resetFlags = 1, flag_info = 0, flag_CopyToClip = 0;
var colTreeStatus = 0;
// What the search and result pages read of the frame set: the category
// filter bitmap in use (none chosen yet), whether an overlay covers the
// document frame, and whether a collection search is under way.
var dwf_default = '0';
var currentBitmap = dwf_default;
var OvrlyDisplyed = false;
var collsearch = 0;

function toolbarDoc() { return top.kivotbar ? top.kivotbar.document : null; }
function docFrame() {
  try { return top.kivomain && top.kivomain.kivodoc ? top.kivomain.kivodoc : null; } catch (e) { return null; }
}
function docUrl() {
  var d = docFrame();
  try { return d ? String(d.location.href) : ''; } catch (e) { return ''; }
}
function hasParam(url, name) { return url.toLowerCase().indexOf(name.toLowerCase()) >= 0; }

function openExternalLink(link) {
  var l = String(link).replace(/([?&])DB=/gi, '$1ODB=').replace(/([?&])ID=/gi, '$1OID=');
  if (/[?&]SL=/i.test(l)) top.location.href = l;
  else window.open(l, 'KIVOEXT', 'toolbar=0,menubar=0,location=0,status=0,scrollbars=1,resizable=1');
}

// The blank trimming and the checks of a search expression are those of
// the search forms (written before this script).

function searchForm() { var d = toolbarDoc(); return d ? d.forms['lib'] : null; }

// The text of the full search the form just sent: the toolbar's watch sees
// it only after the submit, and an instant page written then would stop the
// document frame on its way to the full search.
var fullSearchPattern = null;

function checkSearch() {
  var f = searchForm();
  if (!f) return false;
  var field = f.elements['PA'];
  var stb = f.elements['STB'] ? f.elements['STB'].value : '1';
  var raw = stripLeadingTrailingBlanks(field.value);
  var shownPrompt = raw == promptText[stb] || raw == promptText[0];
  if (shownPrompt || raw == '') {
    if (instantState >= 3 && typeof startInstantSearch == 'function') { startInstantSearch(); return false; }
    if (stb == '2') alert('Please enter something to search for in the library collection.\nOr, select the library tab to display results for the current library.');
    else alert('Please enter something to search for!');
    return false;
  }
  var quotes = raw.split('"').length - 1;
  if (quotes > 2 || (quotes == 2 && !/^".*"$/.test(raw))) {
    alert('A quoted phrase cannot be used together with other search expressions, it can only be used as a single phrase.');
    return false;
  }
  if (/^[\s*?"]+$/.test(raw)) {
    alert('Search expression may not contain only wildcard (*,?) characters.');
    return false;
  }
  // What the search forms refuse the field refuses too, with their words.
  if (!operatorsValid([raw]) || !wildcardsValid(raw)) return false;
  if (quotes == 1) raw = raw + '"';
  raw = validatePattern(raw);
  if (raw == null) return false;
  if (patternLength(raw) > maxPatternLength || searchWords(raw).length > maxSearchWords) {
    alert(searchTooLong);
    return false;
  }
  field.value = raw;
  if (f.elements['ID'] && top.pd) f.elements['ID'].value = top.pd;
  if (f.elements['ORPA']) f.elements['ORPA'].value = raw;
  if (f.elements['SYPA']) f.elements['SYPA'].value = raw;
  // The text goes out once in each of them.
  var copies = ['PA', 'ORPA', 'SYPA'].filter(function (name) { return f.elements[name]; });
  if (!searchFitsAddress(f, copies, true)) return false;
  fullSearchPattern = field.value;
  return true;
}

// The length of the pattern the server makes of a search: each word gets a
// wildcard on either side and, but for the last, the operator after it and
// the parentheses that group it with the words after it.
function patternLength(text) {
  var words = searchWords(text), n = 0;
  for (var i = 0; i < words.length; i++) n += (n ? 5 : 2) + words[i].length;
  return n;
}

// The words of a search: the runs between blanks, operators, parentheses
// and quotes.
function searchWords(text) {
  return String(text).split(/[\s&|+!()"]+/).filter(function (w) { return w != ''; });
}

var selectedPD = '';
function setPD(number) {
  selectedPD = String(number);
  var f = searchForm();
  if (f && f.elements['ID']) f.elements['ID'].value = selectedPD;
}
function setPDbyTB() {
  var f = searchForm();
  var id = f && f.elements['ID'] ? f.elements['ID'].value : '';
  setPD(id && id != '0' ? id : rootId);
}

function openHelp(topic) {
  if (!helpArchive) { alert('The Help file is not available! Please refer to the installation guide.'); return; }
  var h = Math.max(600, Math.round(screen.height * 0.6));
  // Result pages hand over the whole help address; the others a chapter.
  var url = String(topic).indexOf('?') >= 0
      ? topic + '&DB=' + encodeURIComponent(helpArchive)
      : kvosrvURL + '?VR=' + VR + '&DB=' + encodeURIComponent(helpArchive) + '&FN=help.html&CH=' + encodeURIComponent(topic);
  window.open(url, 'KIVOHELP', 'width=800,height=' + h + ',scrollbars=1,resizable=1');
}

// A link that re-enters the library from outside.
function reentryUrl(topic) {
  var url = docUrl();
  if (!url || url.indexOf('LoadingNotCompleted') >= 0) return '';
  var hash = '';
  var at = url.indexOf('#');
  if (at >= 0) { hash = url.substring(at); url = url.substring(0, at); }
  var search = /[?&]AC=(SEARCH|ADVSEARCH|DOCSEARCH)\b/i.test(url);
  url = url.replace(/([?&])(UZ|LU)=[^&]*&?/gi, '$1');
  if (top.isCollection == 1) url = url.replace(/([?&])(DB|LI)=[^&]*&?/gi, '$1');
  if (/[?&]AC=[^&]*/i.test(url)) url = url.replace(/([?&])AC=[^&]*/i, '$1AC=' + (search ? 'SEARCHEXT' : 'LINKEXT'));
  else url += (url.indexOf('?') >= 0 ? '&' : '?') + 'AC=' + (search ? 'SEARCHEXT' : 'LINKEXT');
  if (topic) url += '&CH=' + encodeURIComponent(topic);
  return url.replace(/&&+/g, '&') + (search ? hash : '');
}

function ClipCopyForNonIE(text) {
  if (navigator.clipboard) navigator.clipboard.writeText(text).catch(function () {});
}

function twoDigits(n) { return (n < 10 ? '0' : '') + n; }

function bookmarkAction(kind, target, topic) {
  var url = reentryUrl(topic);
  if (target == 5 || target == 6) {
    if (top.kivomain && top.kivomain.kivodoc && top.kivomain.kivodoc.isMOM == 1) {
      alert('Copy Topic to MyDocs is not supported for MOM documents.');
      return;
    }
    var d = new Date();
    var rec = 'T' + twoDigits(d.getFullYear() % 100) + twoDigits(d.getMonth() + 1) + twoDigits(d.getDate()) +
              twoDigits(d.getHours()) + twoDigits(d.getMinutes()) + twoDigits(d.getSeconds()) + '|' +
              (top.curLibtitle || '') + '|' + (docFrame() ? docFrame().document.title : '') + '|' + (topic || '') +
              '|' + libId + '|' + docFileName(docUrl()) + '|' + (topic || '') + '|';
    try { localStorage.setItem('mdat', rec); } catch (e) {}
    if (tamoUrl) {
      var w = 0;
      try { w = parseInt(localStorage.getItem('TAMOwin') || '0', 10); } catch (e) {}
      if (!(w > 0)) window.open(tamoUrl, '_blank');
    }
    return;
  }
  if (!url) {
    alert(target == 3 || target == 4 ? 'Copy link to clipboard feature is not available for this page.'
                                     : 'Bookmark feature is not available for this page.');
    return;
  }
  if (target == 3 || target == 4) { ClipCopyForNonIE(url); return; }
  // The bookmark window reads the link from here.
  BookmarkUrl = url;
  var d = docFrame();
  try { BookmarkTitle = d && d.document.title ? d.document.title : url; } catch (e) { BookmarkTitle = url; }
  window.open(kvosrvURL + '?AC=BOOKMARK', 'KIVOBookmark', 'width=520,height=260,scrollbars=1,resizable=1');
}
var BookmarkUrl = '', BookmarkTitle = '';

function decodeString(s) {
  var t = document.createElement('textarea');
  t.innerHTML = s;
  return t.value;
}
function createLL() {
  var out = [];
  var parts = String(idlilist).split('|');
  for (var i = 0; i < parts.length; i++) {
    var dash = parts[i].indexOf('-');
    if (dash > 0) out.push(parts[i].substring(dash + 1));
  }
  return out.join(' ');
}

function docNoTree(bc, id, db, fn) {
  var d = toolbarDoc();
  if (!d) return;
  var f = d.forms['ssoldlib'];
  f.elements['BC'].value = bc;
  f.elements['ID'].value = id;
  f.elements['DB'].value = db;
  f.elements['FN'].value = fn;
  f.submit();
}

// The document open in the document frame stays in the window's address
// (#kvodoc= and its query), so that a reload opens it again; back and
// forward keep theirs, as each step's address holds its own document.
var keptDocMark = '#kvodoc=';
// The query of the page in the document frame when this server sent it
// (the server's own path; a page of another site cannot be read).
function docServerQuery() {
  var a = document.createElement('a');
  a.href = kvosrvURL;
  try {
    var l = docFrame().location;
    return l.pathname == a.pathname && l.search ? l.search.substring(1) + l.hash : '';
  } catch (e) { return ''; }
}
// The page the window opened with: the address stays as it was given until
// another is opened.
var firstDocQuery = null;
function keepOpenDocument() {
  var query = docServerQuery();
  if (!query || /^AC=BLANK(&|$)/i.test(query)) return;
  if (query == firstDocQuery && String(location.hash).indexOf(keptDocMark) != 0) return;
  var here = String(location.href);
  var at = here.indexOf('#');
  var kept = (at >= 0 ? here.substring(0, at) : here) + keptDocMark + encodeURIComponent(query);
  if (kept != here) {
    try { history.replaceState(history.state, '', kept); } catch (e) {}
  }
}
function keptDocument() {
  var hash = String(location.hash);
  if (hash.indexOf(keptDocMark) != 0) return '';
  try { return decodeURIComponent(hash.substring(keptDocMark.length)); } catch (e) { return ''; }
}
// What this load of the window still has to open again.
var keptToOpen = keptDocument();
// The main frame of a library without a frame set of its own opens the
// kept document at once.
function openKeptDocument() {
  var query = keptToOpen;
  if (!query || !top.kivomain || !top.kivomain.location) return false;
  keptToOpen = '';
  top.kivomain.location.href = kvosrvURL + '?AC=DOCNOTREE&BC=EXTFUNC&XF=' + encodeURIComponent(query);
  return true;
}
// The main frame has loaded: its document frame is watched from now on,
// and a library's own frame set shows the kept document in place of its
// start page.
function watchDocFrame() {
  var frame = null;
  try { frame = top.kivomain.document.getElementsByName('kivodoc')[0]; } catch (e) {}
  if (!frame) return;
  if (!frame.kivoWatched) {
    frame.kivoWatched = true;
    frame.addEventListener('load', keepOpenDocument, false);
  }
  var query = keptToOpen;
  keptToOpen = '';
  if (query && query != docServerQuery()) {
    try { docFrame().location.replace(kvosrvURL + '?' + query); return; } catch (e) {}
  }
  if (firstDocQuery === null) firstDocQuery = docServerQuery();
  keepOpenDocument();
}

function saveHref() {}
function getKeksi() { return keksi; }
function setKeksi(k) { keksi = k; }

function isNetscapePDF() { return false; }

function actionOnDoc(action) {
  var url = docUrl();
  if (!url || url.indexOf('LoadingNotCompleted') >= 0 || !/\.html?($|[?&#])|[?&]FN=[^&]*\.html?/i.test(url)) {
    alert(uiText.t20); return;
  }
  if (url.indexOf('.ahx') >= 0) { alert(uiText.t18); return; }
  if (/[?&]AC=SEARCH/i.test(url)) { alert(uiText.t19); return; }
  var hash = url.indexOf('#');
  if (hash >= 0) url = url.substring(0, hash);
  if (/[?&]AC=[^&]*/i.test(url)) url = url.replace(/([?&])AC=[^&]*/i, '$1AC=' + action);
  else url += (url.indexOf('?') >= 0 ? '&' : '?') + 'AC=' + action;
  docFrame().location.href = url;
}

// The FN of the document in the document frame; '' for lists and for pages
// that are no document (a document's name holds two dots at least).
function docFileName(u) {
  var m = /[?&]FN=([^&#]*)/i.exec(u || '');
  return m && m[1].split('.').length > 2 ? m[1] : '';
}

// The editor works on the document the frame shows.
function openAnEd(url) {
  var d = docUrl();
  if (!d || d.indexOf('LoadingNotCompleted') >= 0) { alert(uiText.t22); return; }
  if (d.indexOf('.ahx') >= 0) { alert(uiText.t23); return; }
  var fn = docFileName(d);
  if (!fn) { alert(uiText.t24); return; }
  window.open(url + '&FN=' + fn, 'annoed', 'width=710,height=400,scrollbars=1,resizable=1');
}

// The language list shows the language of the document shown ("Uen" of
// 3_1543-KVO11001Uen.A.html is en), or its prompt for a page of none.
function showDocLanguage() {
  var d = toolbarDoc();
  var list = d ? d.getElementById('LANGLIST') : null;
  if (!list) return '';
  var m = /U([A-Za-z]{2})$/.exec(docFileName(docUrl()).split('.')[0]);
  var code = m ? m[1].toLowerCase() : '';
  list.selectedIndex = 0;
  for (var i = 1; code && i < list.options.length; i++)
    if (list.options[i].value.toLowerCase() == code) { list.selectedIndex = i; break; }
  return list.selectedIndex ? code : '';
}

function switchDocLang() {
  var d = toolbarDoc();
  var list = d ? d.getElementById('LANGLIST') : null;
  if (!list) return;
  var code = list.value;
  // Until the document in the chosen language has loaded, the list shows the
  // one shown.
  if (!code || code.toLowerCase() == showDocLanguage()) return;
  var url = docUrl();
  if (!url || !docFrame()) { alert('Document language can not be changed until the document is fully loaded into the browser'); return; }
  if (url.indexOf('.ahx') >= 0) { alert('Language can not be changed for Help.'); return; }
  if (!/fn=/i.test(url)) { alert('Language can not be changed for document lists.'); return; }
  var hash = '';
  var at = url.indexOf('#');
  if (at >= 0) { hash = url.substring(at); url = url.substring(0, at); }
  if (/[?&]AC=[^&]*/i.test(url)) url = url.replace(/([?&])AC=[^&]*(&LU=[^&]*)?/i, '$1AC=CHNGLANG&LU=' + code);
  else url += '&AC=CHNGLANG&LU=' + code;
  docFrame().location.href = url.replace(/\.fdp/gi, '.pdf') + hash;
}

function isPdfUrl(url) { return /\.(pdf|fdp)($|[?&#])/i.test(url); }

function printAction() {
  var url = docUrl();
  if (!url || url.indexOf('LoadingNotCompleted') >= 0) { alert(uiText.t26); return; }
  if (url.indexOf('.ahx') >= 0 || /[?&]AC=SEARCH/i.test(url) || /kivomain\.html/i.test(url)) { alert(uiText.t25); return; }
  actionOnDoc('printA4');
}
function browserPrint() {
  var url = docUrl();
  if (!url || url.indexOf('LoadingNotCompleted') >= 0) { alert(uiText.t26); return; }
  if (isPdfUrl(url)) { alert(uiText.t27); return; }
  try { docFrame().focus(); docFrame().print(); } catch (e) { alert(uiText.t28); }
}
function saveDoc() {
  var url = docUrl();
  if (!url || !/FN=/i.test(url)) { alert('Save operation is not applicable to this page.'); return; }
  url = url.replace(/\.fdp/gi, '.pdf');
  if (isPdfUrl(url)) url += '&SV=1';
  window.open(url, '_blank');
}

function library(value) {
  var v = String(value || '').split('|');
  if (v.length < 3 || v[1] == '9999') return;
  if (v[0] == 'S') { docNoTree('SUB_MAIN', v[1], '', ''); return; }
  if (v[0].charAt(0) == '2') {
    var d = toolbarDoc();
    if (!d) return;
    var f = d.forms['newlib'];
    f.elements['ID'].value = v[1];
    f.elements['DB'].value = v[2];
    return;
  }
  docNoTree('OLDLIB', v[1], v[2], 'kivomain.html');
}

function naviBack() { try { docFrame().history.back(); } catch (e) { history.back(); } }
function naviForward() { try { docFrame().history.forward(); } catch (e) { history.forward(); } }

function findInDoc(text) {
  var d = docFrame();
  if (!d || typeof d.find != 'function') return false;
  var found = d.find(text, false, false, true);
  while (found && confirm('Find Next?')) found = d.find(text, false, false, true);
  return found;
}

function pressButton(name) {
  if (!libId && name != 'bck' && name != 'fwd') { alert(uiText.t29); return; }
  var url = docUrl();
  switch (name) {
    case 'bck':
      // PDF views keep no history of their own in the frame.
      if (modernButtons && isPdfUrl(url)) { history.back(); return; }
      naviBack(); return;
    case 'fwd':
      if (modernButtons && isPdfUrl(url)) { history.forward(); return; }
      naviForward(); return;
    case 'annotation': openAnEd(kvosrvURL + '?ID=' + encodeURIComponent(pd) + '&AC=ANNOED&AN=NEW'); return;
    case 'info': actionOnDoc('INFO'); return;
    case 'print': printAction(); return;
    case 'find': {
      if (isPdfUrl(url)) { alert('The toolbar Find function does not work with PDF document. Please click on the document and press Ctrl+f.'); return; }
      var text = window.prompt('Find what:', '');
      if (text == null) return;
      if (/^\s*$/.test(text)) { alert('Enter a string to find'); return; }
      findInDoc(text); return;
    }
    case 'top': library(pd); return;
    case 'copytocb': bookmarkAction('COPY', 3, 0); return;
    case 'copytocb1': bookmarkAction('COPY', 4, 0); return;
    case 'copymydoc': bookmarkAction('COPY', 5, 0); return;
    case 'copymydoc1': bookmarkAction('COPY', 6, 0); return;
  }
}

function selFunc(action) {
  var d = toolbarDoc();
  if (!d) return;
  var f = d.forms['butpressed'];
  f.elements['AC'].value = action;
  if (f.elements['ID']) f.elements['ID'].value = top.isCollection == 1 ? (top.colHashID || pd) : pd;
  f.submit();
}

function searchAnchors() {
  var d = docFrame();
  if (!d) return [];
  var out = [];
  var anchors = d.document.querySelectorAll('a[name],a[id]');
  for (var i = 0; i < anchors.length; i++) {
    var n = anchors[i].getAttribute('name') || anchors[i].id;
    if (n && n.indexOf('SearchMatch') >= 0) out.push(anchors[i]);
  }
  return out;
}
var searchHitIndex = -1;
function countSearchMatches() { return searchAnchors().length; }
function isSearchMatches() { return countSearchMatches() > 0; }
function nextSearcHitAlert() { alert(uiText.t151); }
function getCoordsNS(el) { var r = el.getBoundingClientRect(); return r.top; }
function getAnchorsIE() { return searchAnchors(); }
function nextSearchHit() {
  var a = searchAnchors();
  if (!a.length) { nextSearcHitAlert(); return; }
  searchHitIndex = (searchHitIndex + 1) % a.length;
  a[searchHitIndex].scrollIntoView();
}
function findInPage() { nextSearchHit(); }
// A new list or document starts the search-hit stepping afresh.
function resetCountVariables() { searchHitIndex = -1; }

function browserType() {
  var ua = navigator.userAgent;
  this.mobile = /Mobi/i.test(ua);
  this.ns4 = false;
  this.ns6 = false;
  this.ns7up = /Gecko\//.test(ua);
  this.mozilla = /Gecko/.test(ua);
  this.firefox = /Firefox/.test(ua);
  this.msie = /MSIE|Trident/.test(ua);
  this.minor = 0;
}

function hasPDFCounterPart() {
  var d = docFrame();
  return !!(d && d.document && d.document.querySelector && d.document.querySelector('meta[name="PDF"]'));
}
function noPDFCounterpartError() { alert(uiText.t154); }
function change2PDF() {
  var d = docFrame();
  var meta = d && d.document.querySelector ? d.document.querySelector('meta[name="PDF"]') : null;
  if (!meta) { noPDFCounterpartError(); return; }
  d.location.href = meta.getAttribute('content');
}

function listNote() {
  var tb = top.kivotbar;
  if (tb && tb.checkdisabled && !tb.checkdisabled('b6')) { alert('There are no Notes available for this document.'); return; }
  actionOnDoc('ANNOTS');
}

function isAnnotEnabled(u) { return !!u && u.indexOf('LoadingNotCompleted') < 0 && u.indexOf('.ahx') < 0 && !/ac=search/i.test(u); }
function isInfoEnabled(u) { return isAnnotEnabled(u); }
function isDocTOCEnabled(u) { return isAnnotEnabled(u) && !isPdfUrl(u); }
function isBookmarkEnabled(u) { return !!u && u.indexOf('LoadingNotCompleted') < 0; }
function isCopyEnabled(u) { return isBookmarkEnabled(u); }
function isPrintEnabled(u) { return isBookmarkEnabled(u) && !isPdfUrl(u); }
function isFindEnabled(u) { return isPrintEnabled(u); }

function dynamicToolBar() {
  var tb = top.kivotbar;
  if (!tb || !tb.enableBut) return;
  var u = docUrl();
  if (isBookmarkEnabled(u) || isPdfUrl(u)) tb.enableBut('b3'); else tb.disableBut('b3');
  if (hasPDFCounterPart()) tb.enableBut('b4'); else tb.disableBut('b4');
  if (isSearchMatches()) tb.enableBut('search_hit'); else tb.disableBut('search_hit');
  if (isAnnotEnabled(u) && docFileName(u)) tb.enableBut('annot'); else tb.disableBut('annot');
  showDocLanguage();
}
function refreshTree() {}
function startTimer() { setTimeout(function () { dynamicToolBar(); refreshTree(); }, 1); }


function noRightClick(e) {
  return !(e && e.button == 2 && !e.ctrlKey && (!e.target || e.target.id != 'search_inp'));
}
function noContextMenu(e) {
  if (e && (e.ctrlKey || (e.target && e.target.id == 'search_inp'))) return true;
  if (e && e.preventDefault) e.preventDefault();
  return false;
}

// Filter bitmaps of category libraries, in the cookie named by dwf_cookie.
function getCookie(name) {
  var parts = document.cookie.split('; ');
  for (var i = 0; i < parts.length; i++) {
    var eq = parts[i].indexOf('=');
    if (parts[i].substring(0, eq) == name) return decodeURIComponent(parts[i].substring(eq + 1));
  }
  return null;
}
function setCookie(name, value, days) {
  var d = new Date();
  d.setTime(d.getTime() + days * 86400000);
  document.cookie = name + '=' + encodeURIComponent(value) + '; expires=' + d.toUTCString() + '; path=/';
}
function del_cookie(name) { document.cookie = name + '=; expires=Thu, 01 Jan 1970 00:00:01 GMT; path=/'; }
function FnhexVal(word) { var n = parseInt(word, 16); return isNaN(n) ? 0 : n; }
function isFBhasfilters(value) {
  var words = String(value || '').split('|').slice(0, 32);
  for (var i = 0; i < words.length; i++) if (FnhexVal(words[i]) != 0) return true;
  return false;
}
function setExpiryDate() {
  if (typeof dwf_cookie == 'undefined') return;
  var words = [];
  for (var i = 0; i < arguments.length && words.length < 32; i++) if (arguments[i]) words.push(arguments[i]);
  if (words.length) setCookie(dwf_cookie, words.join('|'), catCookieExpire);
}
function refreshGUI() {
  var t = top.kivomain && top.kivomain.kivotree;
  if (t && typeof t.dwfiltersRefresh == 'function') t.dwfiltersRefresh();
}

// The element under the pointer in the tree frame, for its context menu.
var treeMenuTarget = null;
function whichElementTree(e) { treeMenuTarget = e ? e.target : null; }

// The tree frame's own menu at a right-click: the list of the open tab,
// with the folder entries only on a folder; Ctrl keeps the browser's menu.
// A click elsewhere or Escape hides it.
function treeMenuId() {
  var type = '';
  try { type = top.kivomain.currentTOCType || ''; } catch (e) {}
  return type == 'DTOC' ? 'menu_Chapter' : type == 'CTOC' ? 'menu_Col' : 'menu_Lib';
}
function hideTreeMenus(doc) {
  var lists = doc.querySelectorAll('ul.context-menu');
  for (var i = 0; i < lists.length; i++) lists[i].style.display = 'none';
}
function ContextMenuTree(e) {
  var doc = e && e.target ? e.target.ownerDocument || e.target : null;
  if (!doc || !doc.body || e.ctrlKey) return true;
  whichElementTree(e);
  hideTreeMenus(doc);
  var menu = doc.getElementById(treeMenuId());
  if (!menu) return true;
  if (!doc.body.kivoTreeMenu) {
    doc.body.kivoTreeMenu = true;
    doc.addEventListener('click', function () { hideTreeMenus(doc); }, false);
    doc.addEventListener('keydown', function (k) { if (k.key == 'Escape' || k.keyCode == 27) hideTreeMenus(doc); }, false);
  }
  var onFolder = !!(treeMenuTarget && treeMenuTarget.closest && treeMenuTarget.closest('[id^="folder"]'));
  var links = menu.getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) {
    if (/ThisFolder/.test(links[i].getAttribute('onclick') || '')) links[i].parentNode.style.display = onFolder ? '' : 'none';
  }
  var view = doc.defaultView;
  menu.style.left = (e.clientX + (view ? view.pageXOffset : 0)) + 'px';
  menu.style.top = (e.clientY + (view ? view.pageYOffset : 0)) + 'px';
  menu.style.display = 'block';
  if (e.preventDefault) e.preventDefault();
  return false;
}
function changePrompt(tab) {
  var f = searchForm();
  if (f && f.elements['STB']) f.elements['STB'].value = String(tab);
}
