
// Tree status of the library frame set: which folder of the library tree
// belongs to the document shown, and the key presses that go to the
// toolbar's search field.
var treeStatus = 0;
var prevFolderID = 0;
var inID = 0;

// 1 once the library tree has been drawn.
function treeStatusCheck() {
  if (!treeStatus && currentTOCType == 'LTOC' && typeof renderTree == 'function') treeRender(prevFolderID);
  return treeStatus;
}

// The tree page's onload.
function treeInitialize() {
  if (typeof initializeTree == 'function') initializeTree();
  else treeRender(prevFolderID);
}

// The PDF wait page calls this as it loads. Reached by a link it goes on to
// the PDF, and its history entry is marked; met again, it was reached by a
// Back from the PDF and steps back once more, past itself.
function handlePDFback() {
  var d = kivoFrame('kivodoc');
  if (!d) return;
  try {
    if (d.history.state && d.history.state.kivoPdfWait) { d.history.back(); return; }
    d.history.replaceState({ kivoPdfWait: 1 }, '');
  } catch (e) { }
}

function handlePDFforward() {
  var d = kivoFrame('kivodoc');
  if (d) d.history.forward();
}

// Draws the library tree with the folder marked.
function treeRender(folderID) {
  if (currentTOCType != 'LTOC') return;
  if (typeof renderTree == 'function') renderTree();
  treeStatus = 1;
  if (folderID) {
    prevFolderID = folderID;
    disableBold();
    var d = kivoTreeDocument();
    var e = d.getElementById('folder' + folderID) || d.getElementById('kivo-node-0-' + folderID);
    if (e) { e.style.fontWeight = 'bold'; e.className = 'kivo-bold'; scrollToPos(e.id); }
    var entry = currentDocEntry();
    if (entry) { entry.style.fontWeight = 'bold'; entry.classList.add('kivo-bold'); }
  }
}

// The tree's entry of the document in the document frame, or null.
function currentDocEntry() {
  var fn = '';
  try {
    var m = /[?&]FN=([^&#]*)/i.exec(String(kivoFrame('kivodoc').location.href));
    fn = m ? m[1] : '';
  } catch (e) { }
  if (!fn) return null;
  var links = kivoTreeDocument().getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) {
    var m2 = /[?&]FN=([^&#]*)/i.exec(links[i].getAttribute('href') || '');
    if (m2 && m2[1] == fn) return links[i];
  }
  return null;
}

// Opens the folder in the library tree and draws it. The library's
// clickOnFolderRec turns a folder over: a folder that was open already is
// turned back, so the shown document's entry stays in sight.
function clickOnFolderRecnew(node, folderID) {
  inID = folderID;
  if (typeof clickOnFolderRec == 'function' && node) {
    clickOnFolderRec(node, folderID);
    if (typeof renderTree == 'function') {
      renderTree();
      if (!currentDocEntry()) clickOnFolderRec(node, folderID);
    }
  }
  prevFolderID = folderID;
  setTimeout(function () { treeRender(folderID); }, 100);
}

function kivoUnbold(prefix) {
  var d = kivoTreeDocument();
  var marked = d.querySelectorAll ? d.querySelectorAll('.kivo-bold') : [];
  for (var i = 0; i < marked.length; i++) {
    if (!prefix || (marked[i].closest && marked[i].closest(prefix))) {
      marked[i].style.fontWeight = 'normal';
      marked[i].classList.remove('kivo-bold');
    }
  }
}
function disableBold() { kivoUnbold(''); }
function disableColBold() { kivoUnbold('#kivo-ctoc'); }

// A document was loaded into the document frame: its folder (or, in the
// document view, its own contents) is shown in the tree.
function togBnew(folderID) {
  folderID = parseInt(folderID, 10) || 0;
  if (currentTOCType == 'DTOC') {
    if (!generateDTOC(0)) { currentTOCType = 'LTOC'; treeRender(folderID); }
    return;
  }
  if (currentTOCType == 'CTOC') return;
  if (folderID > 0 && typeof fT != 'undefined') clickOnFolderRecnew(fT, folderID);
  else if (folderID > 0) treeRender(folderID);
}

// The search field of the toolbar, or null.
function kivoSearchField() {
  try {
    var form = top.kivotbar && top.kivotbar.document.lib;
    return (form && form.PA) ? form.PA : null;
  } catch (e) {
    return null;
  }
}

// A character typed in the document frame goes to the search field.
function onkeySearch(ch) {
  var field = kivoSearchField();
  if (!field || !ch) return false;
  // Focused first: a field showing its prompt empties itself then.
  field.focus();
  field.value += ch;
  return true;
}

function keySearch(event) {
  if (!event || event.ctrlKey || event.altKey || event.metaKey) return false;
  var ch = (event.key && event.key.length == 1) ? event.key : '';
  return onkeySearch(ch);
}

// Marks a library of the collection tree.
function clickOnCollectionRecnew(id) {
  disableColBold();
  var e = kivoTreeDocument().getElementById('kivo-node-1-' + id);
  if (e) { e.style.fontWeight = 'bold'; e.className = 'kivo-bold'; scrollToPos(e.id); }
}

// The tree menu: every folder, or the folder the menu was opened on, opened
// (1) or closed (0) in the library's openFolders, and the tree drawn anew.
function kivoFolders(node, open, only) {
  if (!node) return;
  if (node.folder && node.id && (only === undefined || node.id == only)) openFolders[node.id] = !!open;
  for (var i = 0; node.children && i < node.children.length; i++) kivoFolders(node.children[i], open, only);
}
function Exp_all(open) {
  if (typeof fT == 'undefined' || !fT || typeof openFolders == 'undefined') return false;
  kivoFolders(fT, open);
  treeRender(prevFolderID);
  return true;
}
function collapseThisFolder_tB(open) {
  var t = top.treeMenuTarget;
  var e = t && t.closest ? t.closest('[id^="folder"]') : null;
  var id = e ? parseInt(e.id.substring(6), 10) : NaN;
  if (isNaN(id) || typeof fT == 'undefined' || !fT || typeof openFolders == 'undefined') return false;
  kivoFolders(fT, open, id);
  treeRender(prevFolderID);
  return true;
}
