// The toolbar frame's script: search field with type-ahead suggestions,
// button looks and states, cookies. The server fills the @NAME@ places.
var suggestBase = '@SUGGESTBASE@';
var whatsNewNumber = @WHATSNEW@;
var cookieHost = '@COOKIEHOST@';
var search_value = '', check = false, timer = null, wordPattern = '';
var whichSelected = -1, current_row = -1, navigationList = [], dW = [], hitWordCount = 0;
var b3_flag = true, b4_flag = false, b6_flag = false, search_hit_flag = false, annot_flag = false;
var begin_str = '', end_str = '', current_word = '', isLastSpace = false, maxHits = 10;
var lastWord = '', lastPattern = '';
// True while the search field has the focus: a document that the instant
// search brings back into the document frame then leaves it there.
var searchFieldFocused = false;
var currBrows = typeof top.browserType == 'function' ? new top.browserType() : {};

function field() { return document.getElementById('search_inp'); }
function stbValue() {
  var f = document.forms['lib'];
  return f && f.elements['STB'] ? f.elements['STB'].value : '1';
}
function promptShown() {
  var p = top.promptText || [];
  var v = field() ? field().value : '';
  return v == p[0] || v == p[1] || v == p[2];
}

function checkdisabled(id) {
  switch (id) {
    case 'b3': return b3_flag;
    case 'b4': return b4_flag;
    case 'b6': return b6_flag;
    case 'search_hit': return search_hit_flag;
    case 'annot': return annot_flag;
  }
  return true;
}

function reloadSearchField() {
  var f = field();
  if (!f) return;
  f.value = (top.promptText || [])[stbValue()] || '';
  f.style.color = '#b0b0b0';
  f.style.fontStyle = 'italic';
  f.style.backgroundColor = '#ffffff';
}
function resetSearchField() { reloadSearchField(); }
function emptySearchField() {
  var f = field();
  if (!f) return;
  searchFieldFocused = true;
  if (promptShown()) f.value = '';
  f.style.color = '#000000';
  f.style.fontStyle = 'normal';
  f.style.backgroundColor = '#fffff5';
  var box = document.getElementById('search_field');
  if (box) box.style.borderColor = '#6699cc';
  clearTimeout(timer);
  timer = setTimeout(checkSearchField, 500);
}
function checkSearchField() {
  var f = field();
  if (!f || document.activeElement != f) return promptShown();
  var v = f.value;
  var stb = stbValue();
  if (v != search_value && (stb == '0' || stb == '1')) {
    search_value = v;
    if (getCursorLocation()) startSuggestions(current_word); else searchSuggestHide();
  }
  var states = top.isCatEnabled ? [4, 5] : [3, 4];
  if (states.indexOf(top.instantState) >= 0 && v != lastPattern && typeof top.startInstantSearch == 'function') {
    lastPattern = v;
    top.startInstantSearch();
  }
  timer = setTimeout(checkSearchField, 50);
  return promptShown();
}
function resetSearchBlur() {
  searchFieldFocused = false;
  var box = document.getElementById('search_field');
  if (box) box.style.borderColor = '#aaaaaa';
  clearTimeout(timer);
  if (field() && field().value == '') reloadSearchField();
  setTimeout(searchSuggestHide, 200);
}

function suggestBox() {
  try { return top.kivomain.kivotree.document.getElementById('suggest'); } catch (e) { return null; }
}
function searchSuggestHide() {
  var s = suggestBox();
  if (s) s.style.visibility = 'hidden';
  whichSelected = -1;
}

function hideContextMenu() {
  var menus = document.querySelectorAll('.context-menu');
  for (var i = 0; i < menus.length; i++) menus[i].style.display = 'none';
}
function mouseOverBut(el) { if (checkdisabled(el.id)) { el.style.backgroundColor = '#f5f5f5'; el.style.opacity = 0.8; } }
function mouseDownBut(el) { if (checkdisabled(el.id)) el.style.backgroundColor = '#d5d5d5'; }
function mouseOutBut(el) { if (checkdisabled(el.id)) { el.style.backgroundColor = '#e5e5e5'; el.style.opacity = 1; } }

function rows() {
  var s = suggestBox();
  return s ? s.getElementsByTagName('tr') : [];
}
function handleOnMouseOver(row) { row.className = 'highlightrow'; }
function handleOnMouseOut(row) { row.className = ''; }
function handleOnMouseDown(word) {
  var f = field();
  f.value = begin_str + String(word).toLowerCase() + end_str + ' ';
  searchSuggestHide();
  if (top.checkSearch()) document.forms['lib'].submit();
}

function getCursorLocation() {
  var f = field();
  if (!f) return false;
  var text = f.value;
  var pos = typeof f.selectionStart == 'number' ? f.selectionStart : text.length;
  var sep = /[\s!.~^&()+=|{}:;'<>,`\[\]$%\\\/@"]/;
  var start = pos, end = pos;
  while (start > 0 && !sep.test(text.charAt(start - 1))) start--;
  while (end < text.length && !sep.test(text.charAt(end))) end++;
  while (start < end && text.charAt(start) == '-') start++;
  current_word = text.substring(start, end);
  begin_str = text.substring(0, start);
  end_str = text.substring(end).replace(/\s+/g, ' ');
  isLastSpace = /\s$/.test(text);
  if (!current_word) { searchSuggestHide(); return false; }
  return true;
}

function handleKeyMovement(e) {
  e = e || window.event;
  var key = e.keyCode;
  var list = rows();
  var count = Math.min(dW.length, maxHits);
  if ((key == 38 || key == 40) && count) {
    if (whichSelected >= 0 && list[whichSelected]) list[whichSelected].className = '';
    whichSelected = key == 40 ? (whichSelected + 1) % count : (whichSelected - 1 + count) % count;
    if (list[whichSelected]) list[whichSelected].className = 'highlightrow';
    field().value = begin_str + dW[whichSelected].toLowerCase() + end_str;
    search_value = field().value;
    return false;
  }
  if (key == 13) {
    if (whichSelected >= 0 && dW[whichSelected]) { handleOnMouseDown(dW[whichSelected]); return false; }
    // The search goes: the list closes, and an answer still on its way is
    // not shown.
    current_word = '';
    searchSuggestHide();
    return true;
  }
  whichSelected = -1;
  return true;
}

function removeExtraSpaces(s) { return String(s).replace(/\s+/g, ' ').replace(/^ | $/g, ''); }
function checkEntry(s) {
  var t = removeExtraSpaces(s);
  var quotes = t.split('"').length - 1;
  if (quotes >= 2 && !/^".*"$/.test(t)) {
    alert('A quoted phrase cannot be used together with other search expressions, it can only be used as a single phrase.');
    return false;
  }
  return true;
}

function sendAjaxRequest(word) {
  if (!field().value) return;
  var url = String(suggestBase).replace(/kivoserv/i, 'kivohint') + '?id=' + encodeURIComponent(top.hashID) +
            '&AC=GETSS&PA=' + encodeURIComponent(word) + '&CT=' + maxHits + '&FN=fulltext.vxx&t=' + Math.random();
  var req = new XMLHttpRequest();
  req.onreadystatechange = function () {
    if (req.readyState != 4 || req.status != 200) return;
    // A late answer for a word the user has typed past would show stale words.
    if (word != current_word) return;
    var answer = String(req.responseText);
    if (answer.indexOf('<title>') >= 0) return;
    var words = answer.replace(/^\s+|\s+$/g, '') ? answer.replace(/^\s+|\s+$/g, '').split(',') : [];
    if (isLastSpace && words.length) words = words[0].toLowerCase() == word.toLowerCase() ? [words[0]] : [];
    dW = words;
    showSuggestions(word);
  };
  req.open('GET', url, true);
  req.send(null);
}

function escapeText(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function showSuggestions(word) {
  var s = suggestBox();
  if (!s) return;
  var html = '<table>';
  var shown = Math.min(dW.length, maxHits);
  if (!dW.length) html += '<tr><td>No word is matching <b>' + escapeText(word) + '</b></td></tr>';
  for (var i = 0; i < shown; i++) {
    var w = dW[i];
    html += '<tr onmouseover="top.kivotbar.handleOnMouseOver(this)" onmouseout="top.kivotbar.handleOnMouseOut(this)"' +
            ' onmousedown="top.kivotbar.handleOnMouseDown(this.getAttribute(\'data-word\'))" data-word="' +
            escapeText(w) + '"><td><span style="color:#A0A0A0">' + escapeText(begin_str) + '</span>' +
            escapeText(w.substring(0, word.length)) + '<b>' + escapeText(w.substring(word.length)) + '</b>' +
            '<span style="color:#A0A0A0">' + escapeText(end_str) + '</span></td></tr>';
  }
  for (var j = Math.max(shown, 1); j < maxHits + 1; j++) html += '<tr><td>&nbsp;</td></tr>';
  if (dW.length > maxHits) html += '<tr><td>...&nbsp;</td></tr>';
  s.innerHTML = html + '</table>';
  s.style.visibility = 'visible';
}

function startSuggestions(word) {
  if (/^ja/i.test(String(top.libId || ''))) return;
  if (/[*?]/.test(word)) { dW = [word]; showSuggestions(word); return; }
  sendAjaxRequest(word);
}

function enableBut(id) {
  var el = document.getElementById(id);
  setFlag(id, true);
  if (el) el.style.opacity = 1;
}
function disableBut(id) {
  var el = document.getElementById(id);
  setFlag(id, false);
  if (!el) return;
  el.style.opacity = 0.2;
  if (id == 'b4') el.title = 'Show this document as PDF';
  if (id == 'b6') el.title = 'List all Notes in this document';
  if (id == 'search_hit') el.title = 'Next search hit';
}
function setFlag(id, on) {
  if (id == 'b3') b3_flag = on;
  else if (id == 'b4') b4_flag = on;
  else if (id == 'b6') b6_flag = on;
  else if (id == 'search_hit') search_hit_flag = on;
  else if (id == 'annot') annot_flag = on;
}

function whatsNewCookie() { return 'KIVO_' + whatsNewNumber + '_WHATSNEW'; }
function showWhatsNewText() {
  if (getCookieWhatsNew(whatsNewCookie()) != null) {
    var cell = document.getElementById('whatsnewrow');
    if (cell) cell.style.visibility = 'hidden';
  }
}
function showBrowserMenu(e) { return !!(e && e.ctrlKey); }

function readCookie(name) {
  var parts = document.cookie.split('; ');
  for (var i = 0; i < parts.length; i++) {
    var eq = parts[i].indexOf('=');
    if (eq > 0 && parts[i].substring(0, eq) == name) return decodeURIComponent(parts[i].substring(eq + 1));
  }
  return null;
}
function setSPAndMT() {
  var f = document.forms['lib'];
  if (!f) return;
  f.elements['SP'].value = readCookie('showContext') || '1';
  f.elements['MT'].value = readCookie('showAllTitles') || '1';
}
function setCookieWhatsNew(name, host, value) {
  document.cookie = name + '=' + encodeURIComponent(value) + '; expires=Friday, 01-Jan-2038 00:00:01 GMT; path=/' +
                    (host ? '; domain=' + host : '');
}
function getCookieWhatsNew(name) { return readCookie(name); }

function buttonKey(e, el, run) {
  if ((e.type == 'mouseup' && e.button == 0) || (e.type == 'keydown' && e.keyCode == 13)) {
    if (checkdisabled(el.id)) run();
  }
}
