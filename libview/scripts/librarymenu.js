// The context menu of the library frame (right click; Ctrl and right click
// leaves the browser's own menu) and the folder bookmarks.

var menuTarget = null;   // {kind: 'lib' | 'folder' | 'page', node}
var url = '';            // the bookmark window reads these two
var folderName = '';

// No entries for the notes of a whole library: the document server makes
// no such list, so they would only lead to a page saying so.
var bgMenuEntries = [
  ['m_open', 'Open library in new window', 'cm_openKivoWindow()', 'lib'],
  ['m_download', 'Download this library', 'cm_DownloadLib()', 'download'],
  ['m_collapseall', 'Collapse all folders', 'resetTree()', 'tree'],
  ['m_togglefolder', 'Expand/collapse this folder', 'collapseThisFolder_tN()', 'anyfolder'],
  ['m_showall', 'Show All Folders', 'ShowAllFolders()', 'limited'],
  ['m_subscribe', 'Subscribe to updates', 'openSubsURL()', 'subscribe'],
  ['m_subscribefolder', 'Subscribe to updates in this folder', 'cm_subscribeFolder()', 'subscribefolder'],
  ['m_bookmark', 'Bookmark folder', 'cm_bookmark()', 'folder'],
  ['m_copylink', 'Copy link to folder', 'cm_copyLink()', 'folder'],
  ['m_search', 'Search libraries', 'checkFormSelections(\'advsearch\')', 'always'],
  ['m_docsearch', 'Search in selected libraries', 'checkFormSelections(\'docsearch\')', 'docsearch'],
  ['m_refresh', 'Refresh', 'tryRefresh()', 'always'],
  ['m_print', 'Print', 'cm_print()', 'always']
];

// The look of that list on the pages this script writes.
var bgMenuStyle =
    '#bg-menu { position: absolute; display: none; list-style: none; margin: 0; padding: 2px 0; background: #ffffff; ' +
    'border: 1px solid #7f9db9; box-shadow: 2px 2px 4px #999999; z-index: 10; }\n' +
    '#bg-menu li { padding: 2px 14px; cursor: pointer; white-space: nowrap; } #bg-menu li:hover { background: #dde8ff; }\n';

// The menu list of a tree or result page, hidden until a right click.
function bgMenuList() {
  var html = '<ul id="bg-menu">\n';
  for (var i = 0; i < bgMenuEntries.length; i++) {
    var e = bgMenuEntries[i];
    html += '<li id="' + e[0] + '" onclick="parent.hideBgMenu();parent.' + e[2] + ';">' + e[1] + '</li>\n';
  }
  return html + '</ul>\n';
}

function menuDocument() {
  try { return lib_main.document; } catch (e) { return null; }
}

// Which entries apply to the element under the pointer.
function whichElement(e) {
  e = e || (window.lib_main && lib_main.event);
  if (!e) return;
  var element = e.target || e.srcElement;
  // A press on the menu itself keeps the target its entries act on.
  for (var up = element; up && up.tagName; up = up.parentNode)
    if (up.id == 'bg-menu') return;
  menuTarget = { kind: 'page', node: null };
  while (element && element.tagName) {
    var number = element.getAttribute && element.getAttribute('data-node');
    if (number !== null && number !== undefined && number !== '') {
      var node = nodes[Number(number)];
      if (node) menuTarget = { kind: node[0] == -1 ? 'lib' : 'folder', node: node };
      break;
    }
    element = element.parentNode;
  }
  if (e.button != 2) hideBgMenu();
}

function entryApplies(rule) {
  var t = menuTarget || { kind: 'page' };
  var lib = t.kind == 'lib' ? t.node : null;
  var treeShown = !!(menuDocument() && menuDocument().getElementById('treetable'));
  switch (rule) {
    case 'always': return true;
    case 'lib': return !!lib && lib[4][0] != 2 && lib[4][0] != 3 && lib[4][0] != 6;
    case 'download': return !!lib && downloadURL != '' &&
                            (LibState != 'Download' || lib[5][3] == 1);
    case 'tree': return treeShown;
    case 'folder': return t.kind == 'folder' && t.node != fT;
    case 'anyfolder': return t.kind == 'folder' && t.node.length > 6;
    case 'limited': return !!proid;
    case 'subscribe': return bgcmenu_SubNotProgram != '';
    case 'subscribefolder': return bgcmenu_SubNotProgram != '' && t.kind == 'folder';
    case 'docsearch': return selectedCount > 0;
  }
  return false;
}

function showBgMenu(e) {
  if (!e || e.ctrlKey) return true;
  var d = menuDocument();
  var menu = d && d.getElementById('bg-menu');
  if (!menu) return true;
  if (!menuTarget) whichElement(e);
  for (var i = 0; i < bgMenuEntries.length; i++) {
    var item = d.getElementById(bgMenuEntries[i][0]);
    if (item) item.style.display = entryApplies(bgMenuEntries[i][3]) ? 'block' : 'none';
  }
  menu.style.left = (e.pageX || e.clientX) + 'px';
  menu.style.top = (e.pageY || e.clientY) + 'px';
  menu.style.display = 'block';
  return false;
}

function hideBgMenu() {
  var d = menuDocument();
  var menu = d && d.getElementById('bg-menu');
  if (menu) menu.style.display = 'none';
}

function targetLibrary() { return menuTarget && menuTarget.kind == 'lib' ? menuTarget.node : null; }
function targetFolder() { return menuTarget && menuTarget.kind == 'folder' ? menuTarget.node : null; }

function cm_vL(libHashId, libType) { vL(libHashId, libType); }

// "Open library in new window": a window of its own, the library window
// KIVOwin keeps what it shows.
function cm_openKivoWindow() {
  var lib = targetLibrary();
  if (lib) vLNewWindow(lib[3], lib[4][0]);
}

function cm_DownloadLib() {
  var lib = targetLibrary();
  if (!lib || !downloadURL) return;
  var form = downloadForm();
  addHidden(form, 'ID1', lib[3]);
  addHidden(form, 'BT1', lib[4][0]);
  if (UseUz && UZaddress) addHidden(form, 'UZ', UZaddress);
  form.action = downloadURL;
  form.target = 'KIVOTG' + (Math.floor(Math.random() * 100) + 1);
  form.submit();
}

// Expanding or collapsing the clicked folder with its subfolders.
function ec_toggling(node, state) {
  node[0] = state;
  cARecursiveCall(node, state);
}

function cARecursiveCall(node, state) {
  for (var i = 6; i < node.length; i++)
    if (node[i][0] != -1) {
      node[i][0] = state;
      cARecursiveCall(node[i], state);
    }
}

function cTF_clickOnFolderRec(node) { ec_toggling(node, node[0] == 1 ? 0 : 1); }

function collapseThisFolder_tN() {
  var folder = targetFolder();
  if (!folder) return;
  cTF_clickOnFolderRec(folder);
  redraw();
}

// Leaves a product view: the whole tree.
function ShowAllFolders() { location.href = kivoURL; }

function openDirectSubsURL(hashId) {
  if (!bgcmenu_SubNotProgram) return;
  var target = bgcmenu_SubNotProgram + (hashId !== undefined ? '?HID=' + escape(hashId) : '');
  var height = Math.min(750, screen.availHeight || 750);
  var left = Math.max(0, Math.round(((screen.availWidth || 820) - 820) / 2));
  var top = Math.max(0, Math.round(((screen.availHeight || height) - height) / 2));
  window.open(target, 'subwin', 'width=820,height=' + height + ',left=' + left + ',top=' + top +
                                ',resizable=yes,scrollbars=yes');
}

function openSubsURL() { openDirectSubsURL(); }

function cm_subscribeFolder() {
  var folder = targetFolder();
  if (folder) openDirectSubsURL(folder[3]);
}

// Reloads the view, keeping only its product parameter, or repeats the
// quick search.
function tryRefresh(frmSrchres) {
  var d = menuDocument();
  var form = frmSrchres || (d && d.forms.srchres);
  if (form && form.srchpatt && form.srchpatt.value) {
    location.href = kivoURL + '?AC=SEARCHEXT&PA=' + escape(form.srchpatt.value);
    return;
  }
  var match = String(location.search).match(/[?&]((?:PR|SF|PP)=[^&]*)/i);
  location.href = kivoURL + (match ? '?' + match[1] : '');
}

function cm_ListNotes(libHashId, type) {
  var target = kivoservURL + '?id=' + escape(libHashId) + '&AC=NOTELI&LIB=Yes&fn=kivodoc.html' +
               (type == 1 ? '&vs=1' : '') + uzSuffix();
  window.open(target, 'noteli', 'width=1320,height=700,resizable=yes,scrollbars=yes');
}

function cm_print() {
  try { lib_main.focus(); lib_main.print(); } catch (e) {}
}

// A folder's own address: the tree opened at that folder.
function folderLink(node) {
  return kivoURL + '?SF=' + escape(String(folderGUIPath[node[1]] || '').replace(/&amp;/g, '&'));
}

function bookmarkFolder(branchId) {
  var node = nodes[branchId];
  if (!node) return;
  url = folderLink(node);
  folderName = folderList[node[1]] || url;
  if (window.external && 'AddFavorite' in window.external) {
    try { window.external.AddFavorite(url, folderName); return; } catch (e) {}
  }
  window.open('@BOOKMARKURL@', 'bookmark', 'width=460,height=160,resizable=yes');
}

function cm_bookmark() {
  var folder = targetFolder();
  if (folder) bookmarkFolder(folder[1]);
}

function ClipCopyForNonIE(text) {
  var d = menuDocument() || document;
  var area = d.createElement('textarea');
  area.value = text;
  d.body.appendChild(area);
  area.select();
  var done = false;
  try { done = d.execCommand('copy'); } catch (e) {}
  d.body.removeChild(area);
  return done;
}

function copyLinkFolder(branchId) {
  var node = nodes[branchId];
  if (!node) return;
  var text = folderLink(node);
  if (window.clipboardData) {
    if (!window.clipboardData.setData('Text', text)) alert('Unable to copy to the clipboard!!');
    return;
  }
  if (navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(text).then(function () {}, function () {
      if (!ClipCopyForNonIE(text)) alert('Unable to copy to the clipboard!!');
    });
    return;
  }
  if (!ClipCopyForNonIE(text)) alert('Unable to copy to the clipboard!!');
}

function cm_copyLink() {
  var folder = targetFolder();
  if (folder) copyLinkFolder(folder[1]);
}
