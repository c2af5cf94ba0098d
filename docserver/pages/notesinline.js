// The document frame's part of the custom context menu, loaded by every
// document page and by the frameset: which element a mouse press hit, the
// chapter around it, and the link it lies on. The server fills the
// @NAME@ places.
var useInfo = @INFO@;
var enableCustContextMenu = @ENABLED@;
var isContextMenuActive = false;
var clickedElement = null;
var clickedChapter = '';
var clickedLink = '';

function isSelectionExists(win) {
  try { return String((win || window).getSelection()).length > 0; } catch (e) { return false; }
}

// The nearest element before (or around) the node whose tag is one of the
// names, or null.
function getPrevTag(node, names) {
  for (var n = node; n; n = n.previousSibling || n.parentNode) {
    if (n.nodeType == 1 && names.indexOf(n.tagName.toUpperCase()) >= 0) return n;
    if (n.nodeType == 1 && n.querySelector) {
      var inner = n.querySelectorAll(names.join(','));
      if (inner.length && n !== node) return inner[inner.length - 1];
    }
  }
  return null;
}

// The anchor name of the chapter a node lies in ("CHAPTER2.1"), or ''.
function getChapterAttr(node) {
  var heading = getPrevTag(node, ['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  var anchor = heading ? heading.querySelector('a[name^="CHAPTER"]') : null;
  return anchor ? anchor.getAttribute('name') : '';
}
function getChapterNum(node) { return getChapterAttr(node).replace(/^CHAPTER/, ''); }

function getDocTitle(doc) {
  var d = doc || document;
  var t = d.querySelector ? d.querySelector('span.DOCTITLE') : null;
  return t ? t.textContent : d.title;
}

// Remembers the element under a mouse press of any frame and the chapter
// that holds it (the chapter a bookmark of the menu points to).
function whichElement(event) {
  var target = event && event.target;
  if (!target || target.nodeType != 1) target = target && target.parentNode;
  clickedElement = target || null;
  clickedChapter = target ? getChapterNum(target) : '';
  var link = target && target.closest ? target.closest('a[href]') : null;
  clickedLink = link && !/^(#|javascript:)/i.test(link.getAttribute('href')) ? link.href : '';
  if (typeof ContextMenu != 'undefined') ContextMenu.target = target;
  return true;
}

// A document link as a link that enters the library from outside.
function process_URL(url) {
  url = String(url || '');
  var search = /[?&]AC=(SEARCH|ADVSEARCH|DOCSEARCH)\b/i.test(url);
  var action = search ? 'SEARCHEXT' : 'LINKEXT';
  if (/[?&]AC=[^&#]*/i.test(url)) return url.replace(/([?&])AC=[^&#]*/i, '$1AC=' + action);
  var hash = url.indexOf('#');
  var tail = hash >= 0 ? url.substring(hash) : '';
  var head = hash >= 0 ? url.substring(0, hash) : url;
  return head + (head.indexOf('?') >= 0 ? '&' : '?') + 'AC=' + action + tail;
}

// The button of a mouse event: 1 left, 2 right, 3 middle.
function getButtonCode(event) {
  if (!event) return 0;
  if (event.which) return event.which == 3 ? 2 : event.which == 2 ? 3 : 1;
  return event.button == 2 ? 2 : event.button == 1 ? 3 : 1;
}

// The text of a menu entry (entries are found by id in the menu's frame).
function setMenuTxt(id, text, win) {
  var d;
  try { d = (win || window).document; } catch (e) { return false; }
  var item = d ? d.getElementById(id) : null;
  if (!item) return false;
  item.textContent = text;
  return true;
}

// Notes of the clicked chapter: the note editor of the document, with the
// chapter the click lay in.
function inline_notes() {
  if (!top.openAnEd || !top.kivosrvURL) return false;
  var url = top.kivosrvURL + '?ID=' + encodeURIComponent(top.pd || '') + '&AC=ANNOED&AN=NEW';
  if (clickedChapter) url += '&CH=' + encodeURIComponent(clickedChapter);
  top.openAnEd(url);
  return true;
}
function inline_notes_non_editorial() { return inline_notes(); }

// A link of the document frame without the library it was shown in, so
// that it names its library by itself.
function removeIDDB_docCont(url) {
  return String(url || '').replace(/([?&])(ID|DB|UZ)=[^&#]*&?/gi, '$1').replace(/[?&]+(#|$)/, '$1');
}

// The link under the last click, else the document frame's page.
function linkOrPage() {
  if (clickedLink) return clickedLink;
  try { return String(top.kivomain.kivodoc.location.href); } catch (e) { return ''; }
}

function openLinkNewWin() {
  var url = linkOrPage();
  if (!url) return alertMsg('Bookmark feature is not available for this page.');
  window.open(url, '_blank', 'toolbar=0,menubar=0,location=0,status=0,scrollbars=1,resizable=1');
  return true;
}

// The bookmark window reads the link from its opener.
function BookmarkLink() {
  var url = clickedLink ? process_URL(clickedLink) : (top.reentryUrl ? top.reentryUrl(clickedChapter) : '');
  if (!url) return alertMsg('Bookmark feature is not available for this page.');
  top.BookmarkUrl = url;
  top.BookmarkTitle = clickedLink ? url : getDocTitle(top.kivomain && top.kivomain.kivodoc ? top.kivomain.kivodoc.document : null);
  var base = String(top.location.href).replace(/[?#].*$/, '');
  top.open(base + '?AC=BOOKMARK', 'KIVOBookmark', 'width=520,height=260,scrollbars=1,resizable=1');
  return true;
}

function CopyLink_Clip() {
  var url = clickedLink ? process_URL(clickedLink) : (top.reentryUrl ? top.reentryUrl(clickedChapter) : '');
  if (!url || !navigator.clipboard) return alertMsg('Unable to copy to the clipboard!!');
  navigator.clipboard.writeText(url).catch(function () { alertMsg('Unable to copy to the clipboard!!'); });
  return true;
}

// The notes of the document a link leads to.
function NotesOnLink() {
  if (!clickedLink) return false;
  var m = /[?&]FN=([^&#]*)/i.exec(clickedLink);
  if (!m || !top.kivosrvURL) return false;
  window.open(top.kivosrvURL + '?ID=' + encodeURIComponent(top.pd || '') + '&AC=ANNOTS&FN=' + m[1], 'annoed',
              'width=640,height=480,scrollbars=1,resizable=1');
  return true;
}

function alertMsg(text) { alert(text); return false; }
