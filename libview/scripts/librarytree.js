
// ---- The library tree ----------------------------------------------------
// The main page declares the tree with cN (folder), cL (library), aN and
// aNN; showTree and showTreepn draw it into the frame lib_main. The state
// lives in this frameset window and survives redrawing.

var fT = null;            // the root (in a product view: the product folder)
var rT = [];              // one row per library, searched by the search script
var nodes = [];           // every node by its number
var nextNodeId = 0;
var folderPath = [];      // labels by level while the data lines run
var folderGUIPath = [];   // a folder's path of labels, joined by "/"
var folderList = [];      // a folder's label
var do_NotAlert = 0;
var isSearchext = 0;
var kivoWindow = null;    // the last library window opened
var productView = false;
var productIsFolder = false;
var proid = 0, prfid = 0, disablemul = 0;

function cN(nodeName, nodeHashId, nodeLevel) {
  var node = [0, nextNodeId++, nodeName, nodeHashId, [CF, OF], nodeLevel];
  folderPath[nodeLevel] = nodeName;
  folderPath.length = nodeLevel + 1;
  folderGUIPath[node[1]] = folderPath.join('/');
  folderList[node[1]] = nodeName;
  nodes[node[1]] = node;
  return node;
}

function libraryImage(type, s) {
  if (type == 1) return s == 1 ? SLN : KVO;
  return { 2: ZHL, 3: ZPR, 4: ZDF, 5: ZSW }[type] || ZGP;
}

function cL(libName, libHashId, libTypePrel, libIdentity, libDate, libSize, pbInExtranet, s, pfID, nIndex) {
  var prel = libTypePrel >= 10 ? 1 : 0;
  var type = prel ? libTypePrel - 10 : libTypePrel;
  var node = [-1, nextNodeId++, libName, libHashId, [type, prel, libraryImage(type, s)],
              [libIdentity, libDate, libSize + ' MB', pbInExtranet, s, pfID]];
  nodes[node[1]] = node;
  node.row = [String(libName).replace(/&amp;/g, '&') + '|' + libIdentity + '|' + libDate, libHashId, type, libSize,
              pbInExtranet, s, pfID, nIndex, 'Folder path: ', prel];
  rT.push(node.row);
  return node;
}

function aN(parent, child) {
  if (!parent) return child;
  parent.push(child);
  if (child[0] == -1) child.row[8] = 'Folder path: ' + (folderGUIPath[parent[1]] || '');
  return child;
}

function aNN(parent, child, lev) {
  aN(parent, child);
  if (lev == 1) {
    fT = child;
    productIsFolder = true;
  }
  return child;
}

// ---- Cookies ----

function setCookieForProduct(name, domain, value) {
  var text = name + '=' + escape(value) + '; expires=Friday, 01-Jan-2038 00:00:01 GMT; path=/; ';
  if (domain) text += 'domainName=' + domain;
  document.cookie = text;
}

function removeCookieForProduct(name, domain, value) {
  var text = name + '=; expires=Friday, 01-Jan-2000 00:00:01 GMT; path=/; ';
  if (domain) text += 'domainName=' + domain;
  document.cookie = text;
}

function getCookieForProduct(name) {
  var parts = document.cookie.split(';');
  for (var i = 0; i < parts.length; i++) {
    var p = parts[i].replace(/^\s+/, '');
    if (p.indexOf(name + '=') == 0) return unescape(p.substring(name.length + 1));
  }
  return null;
}

function isMobileAgent() {
  var agent = navigator.userAgent;
  return agent.indexOf(' Mobile') >= 0 || agent.indexOf(' IEMobile') >= 0 || agent.indexOf(' Opera Mobi') >= 0 ||
         agent.indexOf(' Android') >= 0;
}

// A phone or tablet starts with the types it can open and without the
// identity and size columns.
function kivopreference(domain) {
  if (!isMobileAgent()) return;
  var changed = false;
  function set(name, value) {
    setCookieForProduct(name, domain, value);
    changed = true;
  }
  if (getCookieForProduct('KIVO_LTA') === null) {
    set('KIVO_LTA', '1'); set('KIVO_LTD', '1'); set('KIVO_LTP', '0');
    set('KIVO_LTS', '0'); set('KIVO_LTG', '0'); set('KIVO_LHL', '1');
  }
  if (getCookieForProduct('KIVO_LTS') == '1' || getCookieForProduct('KIVO_LTG') == '1') {
    set('KIVO_LTS', '0'); set('KIVO_LTG', '0');
  }
  if (getCookieForProduct('KIVO_CID') === null && getCookieForProduct('KIVO_CSZ') === null) {
    set('KIVO_CID', '0'); set('KIVO_CSZ', '0');
  }
  if (changed) location.reload();
}

// 1 Internet Explorer, 2 Firefox, 3 Chrome, 4 Safari, 0 any other.
function checkBrowser() {
  var agent = navigator.userAgent;
  if (agent.indexOf('MSIE') >= 0 || agent.indexOf('Trident') >= 0) return 1;
  if (agent.indexOf('Firefox') >= 0) return 2;
  if (agent.indexOf('Chrome') >= 0) return 3;
  if (agent.indexOf('Safari') >= 0) return 4;
  return 0;
}

// ---- Drawing ----

function htmlText(text) {
  return String(text).replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function plainHtml(text) {
  return htmlText(String(text).replace(/&/g, '&amp;'));
}

// A value as a script argument inside a double-quoted attribute.
function jsArg(value) {
  if (typeof value == 'number') return String(value);
  return plainHtml("'" + String(value).replace(/\\/g, '\\\\').replace(/'/g, "\\'") + "'");
}

function stateColumn() {
  return LibState == 'Publish' || LibState == 'Download';
}

var treeRows = [];
var treeRowCount = 0;

function treeHead() {
  var limited = proid ? 'A limited view is defined. To see all folders, right-click and select Show All Folders'
              : prfid ? 'A limited view is defined. To reset the view, open the Preferences page.' : '';
  var h = '<tr class="thead"><td class="title">';
  h += '<img src="' + (limited ? GRF.src : GCF.src) + '" alt="" title="' + htmlText(limited) + '" /> Title</td>';
  if (!isAgentMobile)
    h += '<td class="sel"><input type="checkbox" name="controlCheck" id="controlCheck" ' +
         'onclick="parent.selectAllVisible(this.checked)" /></td>';
  if (LibState == 'Publish') h += '<td><img src="' + publish.src + '" alt="" title="Library published on ZUB Extranet" /></td>';
  else if (LibState == 'Download') h += '<td><img src="' + downloadPB.src + '" alt="" title="Library available for download" /></td>';
  if (idSet == 1) h += '<td>Identity</td>';
  h += '<td>Date</td>';
  if (szSet == 1) h += '<td class="size">Size</td>';
  return h + '</tr>\n';
}

function lineImages(lines) {
  var out = '';
  for (var i = 0; i < lines.length; i++) out += '<img src="' + (lines[i] ? BL.src : LI.src) + '" alt="" />';
  return out;
}

function folderRow(node, lines, isLast, isRoot) {
  var children = node.length > 6;
  var open = node[0] == 1;
  var connector = isRoot ? '' : '<img src="' + (children ? (isLast ? (open ? CLM : CLP) : (open ? CTM : CTP))
                                                          : (isLast ? CL : CT)).src + '" alt="" />';
  var image = '<img src="' + (open ? OF.src : CF.src) + '" alt="" />';
  var label = htmlText(node[2]);
  // Every folder with children opens and closes, the root too (it may be
  // the only folder): by its link and by a click anywhere on its row.
  var link = children ? '<a href="javascript:parent.tN(' + node[1] + ',' + jsArg(node[3]) + ')" title="' +
                        (open ? 'Close this folder' : 'Open this folder') + '">' + image + ' ' + label + '</a>'
                      : image + ' ' + label;
  var click = children ? ' onclick="parent.folderRowClicked(event,' + node[1] + ')" style="cursor:pointer"' : '';
  var span = 2 + (stateColumn() ? 1 : 0) + (idSet == 1 ? 1 : 0) + (szSet == 1 ? 1 : 0) - (isAgentMobile ? 1 : 0);
  return '<tr class="folder" id="n' + node[1] + '" data-node="' + node[1] + '"' + click +
         '><td class="title" nowrap="nowrap">' + lineImages(lines) + connector + link + '</td><td colspan="' + span +
         '"></td></tr>\n';
}

function libraryRow(node, lines, isLast) {
  var type = node[4][0], prel = node[4][1], info = node[5];
  var id = node[3];
  var title = htmlText(node[2]);
  if (type != 2 && type != 3 && type != 6)
    title = '<a href="javascript:parent.vL(' + jsArg(id) + ',' + type + ')">' + title + '</a>';
  if (prel) title += ' <font color="red">[Preliminary]</font>';
  var colour = treeRowCount++ % 2 ? '#f5f5f5' : '#fffff5';
  var row = '<tr class="lib" id="n' + node[1] + '" data-node="' + node[1] + '" style="background-color:' + colour +
            '" onmouseover="parent.highlight(this)" onmouseout="parent.unhighlight(this)">' +
            '<td class="title" nowrap="nowrap">' + lineImages(lines) + '<img src="' + (isLast ? CL : CT).src +
            '" alt="" /><img src="' + node[4][2].src + '" alt="" /> ' + title + '</td>';
  if (!isAgentMobile)
    row += '<td class="sel"><input type="checkbox" name="cl' + type + '" value="' + plainHtml(id) + '"' +
           (selectedLibs[id] ? ' checked="checked"' : '') + ' onclick="parent.cC(' + jsArg(id) + ',' + node[1] + ',' +
           type + ',' + jsArg(info[0]) + ',' + (info[4] == 1 ? 1 : 0) + ',' + jsArg(info[5]) + ')" /></td>';
  if (stateColumn()) row += '<td><img src="' + (info[3] == 1 ? tick.src : white.src) + '" alt="" /></td>';
  if (idSet == 1) row += '<td>' + plainHtml(info[0]) + '</td>';
  row += '<td nowrap="nowrap">' + plainHtml(info[1]) + '</td>';
  if (szSet == 1) row += '<td class="size" nowrap="nowrap">' + plainHtml(info[2]) + '</td>';
  return row + '</tr>\n';
}

// The node and, when it is an open folder, its children.
function renderNode(node, lines, isLast, isRoot) {
  if (node[0] == -1) {
    treeRows.push(libraryRow(node, lines, isLast));
    return;
  }
  treeRows.push(folderRow(node, lines, isLast, isRoot));
  if (node[0] != 1) return;
  var inner = isRoot ? lines : lines.concat([isLast ? 1 : 0]);
  for (var i = 6; i < node.length; i++) renderNode(node[i], inner, i == node.length - 1, false);
}

var treeStyle =
    // The body fills the frame: a right click below the last row opens the menu too.
    'html { height: 100%; }\n' +
    'body { font-family: helvetica, arial, sans-serif; font-size: 9pt; background-color: #ffffff; margin: 4px;' +
    ' min-height: calc(100% - 8px); }\n' +
    'td { font-family: helvetica, arial, sans-serif; font-size: 9pt; padding: 0 4px; white-space: nowrap; }\n' +
    'td.title { padding-left: 0; } td.title img { vertical-align: middle; border: 0; }\n' +
    'tr.thead td { font-weight: bold; background-color: #e5e5e5; }\n td.size { text-align: right; }\n' +
    'a:link, a:visited { color: #004499; text-decoration: none; } a:hover { text-decoration: underline; }\n' +
    'tr.hl { background-color: #dde8ff !important; }\n';

function renderTree() {
  if (!fT || !window.lib_main) return;
  var d = lib_main.document;
  var scroll = 0;
  try { scroll = lib_main.pageYOffset || 0; } catch (e) {}
  treeRows = [];
  treeRowCount = 0;
  renderNode(fT, [], true, true);
  var html = '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" ' +
             '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n' +
             '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>KIVO Tree</title>\n' +
             '<style type="text/css">\n' + treeStyle + bgMenuStyle + '</style></head>\n' +
             '<body onload="parent.treeDrawn()" onmousedown="parent.whichElement(event)" ' +
             'oncontextmenu="return parent.showBgMenu(event)" onclick="parent.hideBgMenu()" ' +
             'onkeyup="parent.onkeySearch(event)">\n' +
             '<form name="treeform" action="" onsubmit="return false;">\n' +
             '<table id="treetable" cellpadding="0" cellspacing="0" border="0">\n' + treeHead() + treeRows.join('') +
             '</table>\n</form>\n' + bgMenuList() + '</body></html>\n';
  treeRows = [];
  d.open();
  d.write(html);
  d.close();
  treeScroll = pendingScroll >= 0 ? pendingScroll : scroll;
  pendingScroll = -1;
}

var treeScroll = 0;
var pendingScroll = -1;   // where the next drawing scrolls to (a search result's folder link)

// The frame's onload: the select-all box and the one help warning.
function treeDrawn() {
  var d = lib_main.document;
  try { if (treeScroll) lib_main.scrollTo(0, treeScroll); } catch (e) {}
  var box = d.getElementById('controlCheck');
  if (box) {
    var count = d.getElementsByTagName('input').length - 1;
    box.disabled = !(count >= 1 && count <= 50);
    box.title = count >= 1 && count <= 50 ? 'Click to select all visible libraries'
              : count == 0 ? 'Select all visible libraries'
              : 'Cannot select more than 50 libraries. Close some folders or select libraries individually.';
  }
  enableBut('showlibs1');
  updateButtons();
  if (helpCount == 0 && !msgDisplayed) {
    msgDisplayed = 1;
    alert('The Help file is not available! Please refer to the installation guide.');
  }
}

function resetSearchField() {
  try {
    var field = lib_tbar.document.forms.tbar.kivo_search_inp;
    field.value = '';
    field.title = searchHint;
    field.placeholder = searchHint;
  } catch (e) {}
}

// The tree again; the search field is emptied but while the user types
// (keepField): a first '*', '-' or '"' is the start of a search.
function showTree(keepField) {
  productView = false;
  if (!fT) return;
  fT[0] = 1;
  if (!keepField) resetSearchField();
  renderTree();
}

function showTreepn(isSF) {
  productView = true;
  if (!fT) return;
  fT[0] = 1;
  resetSearchField();
  renderTreepn(isSF);
}

function renderTreepn(isSF) { renderTree(); }

function redraw() {
  if (productView) renderTreepn();
  else renderTree();
}

// Opens or closes a folder.
function tN(nodeNumber, hashId) {
  var node = nodes[nodeNumber];
  if (!node || node[0] == -1) return;
  node[0] = node[0] == 1 ? 0 : 1;
  redraw();
}

// A click on a folder's row beside its link: the same as the link.
function folderRowClicked(e, nodeNumber) {
  for (var t = e && (e.target || e.srcElement); t && t.tagName; t = t.parentNode) {
    if (t.tagName.toUpperCase() == 'A') return;
    if (t.tagName.toUpperCase() == 'TR') break;
  }
  tN(nodeNumber, nodes[nodeNumber] ? nodes[nodeNumber][3] : '');
}

function closeAll(node) {
  for (var i = 6; i < node.length; i++)
    if (node[i][0] != -1) {
      node[i][0] = 0;
      closeAll(node[i]);
    }
}

function resetTree() {
  if (!fT) return;
  closeAll(fT);
  fT[0] = 1;
  redraw();
}
