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

function alertMsg(text) { alert(text); return false; }
