 var NotesEnabled=@NOTES@; var currentTOCType = 'LTOC';
// Tree support of the library frame set: the three tables of contents
// (library LTOC, document DTOC, collection CTOC) share one tree area in the
// tree frame. A tree node is an array [kind, id, html text, link, open icon,
// closed icon, profile, child nodes...] as cNDoc and cNCol make it.
var kivoTocImages = {
  cl: '@IMG95@', ct: '@IMG88@',
  ctocSelected: '@IMG90@', ctocLtocSelected: '@IMG91@',
  ltocSelectedDtocDisabled: '@IMG71@', ctocDtocSelected: '@IMG92@',
  dtocSelected: '@IMG69@', ctocLtocSelectedDtocEnabled: '@IMG93@',
  ctocSelectedLtocDtocEnabled: '@IMG94@', ltocSelected: '@IMG70@',
  filter: '@IMG135@', filterOff: '@IMG136@', dtocSelectedEnabled: '@IMG74@', ltocSelectedEnabled: '@IMG75@'
};

// A frame of the frame set by name, or null (also when it is not reachable).
function kivoFrame(name) {
  var w = null;
  try { w = window.frames[name] || null; } catch (e) { w = null; }
  if (!w) {
    try { if (top.kivomain && top.kivomain.frames) w = top.kivomain.frames[name] || null; } catch (e) { w = null; }
  }
  return w;
}

// The document of the tree frame, or this page's own when there is none.
function kivoTreeDocument() {
  var w = kivoFrame('kivotree');
  try { if (w && w.document && w.document.body) return w.document; } catch (e) { }
  return document;
}

// The element that holds the tables of contents (made when missing).
function kivoTreeArea() {
  var d = kivoTreeDocument();
  if (!d.body) return null;
  var area = d.getElementById('kivo-toc');
  if (!area) {
    area = d.createElement('div');
    area.id = 'kivo-toc';
    d.body.appendChild(area);
  }
  return area;
}

// The tree area for a table of contents that takes the frame's place: what
// else the frame shows (the library tree of the library's own script, with
// its tab bar) is hidden until the library tree is drawn again.
function kivoTocArea() {
  var area = kivoTreeArea();
  if (!area) return null;
  var siblings = area.parentNode.children;
  for (var i = 0; i < siblings.length; i++) {
    var e = siblings[i];
    if (e === area || /^(bgoverlay|filters|suggest|kivo-overlay)$/.test(e.id || '') || /^(UL|SCRIPT)$/.test(e.tagName))
      continue;
    e.style.display = 'none';
  }
  area.style.display = '';
  return area;
}

function kivoAttr(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

// The HTML of a node and its children, indented by depth.
function renderNodeCollection(node, depth) {
  if (!node || !node.length) return '';
  depth = depth || 0;
  var children = node.slice(7);
  var icon = children.length ? node[4] : (node[5] || node[4]);
  var link = node[3] || '#';
  var html = '<div class="kivo-node" id="kivo-node-' + node[0] + '-' + node[1] + '" style="white-space:nowrap;padding-left:' + (depth * 14) + 'px">';
  if (icon) html += '<img src="' + kivoAttr(icon) + '" alt="" border="0" style="vertical-align:middle"> ';
  if (link.indexOf('javascript:') == 0) {
    html += '<a href="' + kivoAttr(link) + '">';
  } else {
    html += '<a href="' + kivoAttr(link) + '" target="kivodoc" onclick="return parent.clickOnChapter(this.getAttribute(\'href\'), this)">';
  }
  html += node[2] + '<\/a><\/div>';
  for (var i = 0; i < children.length; i++) html += renderNodeCollection(children[i], depth + 1);
  return html;
}

// The category filter of a library with categories (its dwfilters.js):
// whether it has them, and whether a filter is set (the bitmap in use).
function kivoHasFilters() {
  try { return typeof top.dwf_html != 'undefined' && !!top.dwf_html; } catch (e) { return false; }
}
function kivoFilterSet() {
  try { return (parseInt(String(top.currentBitmap || '0').split('|')[0], 16) || 0) != 0; } catch (e) { return false; }
}
// The funnel: red while a filter is set, grey otherwise.
function kivoFilterIcon() { return kivoFilterSet() ? kivoTocImages.filter : kivoTocImages.filterOff; }

// The tab bar above the tree: library, document and collection contents;
// the filter funnel only for a library with categories.
function generateTOCToolbar(doc) {
  var hasDoc = isTOCLoaded();
  var hasCol = (typeof colTreeStatus != 'undefined' && colTreeStatus == 1);
  var image;
  if (currentTOCType == 'DTOC') image = hasCol ? kivoTocImages.ctocDtocSelected : kivoTocImages.dtocSelected;
  else if (currentTOCType == 'CTOC') image = hasDoc ? kivoTocImages.ctocSelectedLtocDtocEnabled : kivoTocImages.ctocSelected;
  else if (hasCol) image = hasDoc ? kivoTocImages.ctocLtocSelectedDtocEnabled : kivoTocImages.ctocLtocSelected;
  else image = hasDoc ? kivoTocImages.ltocSelectedEnabled : kivoTocImages.ltocSelectedDtocDisabled;
  // The open tab is marked, the others are links to switch.
  function tab(type, label) {
    var open = currentTOCType == type;
    return '<a href="#" id="kivo-tab-' + type.toLowerCase() + '"' + (open ? ' class="kivo-tab-open" aria-selected="true"' +
           ' style="font-weight:bold;color:#000000;text-decoration:none"' : ' aria-selected="false"') +
           ' onclick="parent.kivoShowToc(\'' + type + '\');return false">' + label + '<\/a> ';
  }
  var html = '<div id="kivo-toc-toolbar" style="height:32px;white-space:nowrap;background-image:url(&quot;' + kivoAttr(image) + '&quot;);background-repeat:no-repeat">'
    + tab('LTOC', 'Library')
    + (hasDoc ? tab('DTOC', 'Document') : '')
    + (hasCol ? tab('CTOC', 'Collection') : '')
    + (kivoHasFilters() ? '<img id="kivo-filter-icon" src="' + kivoAttr(kivoFilterIcon()) + '" alt="Filter" title="'
       + (kivoFilterSet() ? 'A category filter is set' : 'Filter by category') + '" style="vertical-align:middle;cursor:pointer" onclick="parent.overlay()">' : '')
    + '<\/div>';
  if (doc && typeof doc.write == 'function' && doc !== kivoTreeDocument()) doc.write(html);
  return html;
}

// Switches the tree area to a table of contents.
function kivoShowToc(type) {
  if (type == 'DTOC') return generateDTOC(0);
  if (type == 'CTOC') return generateCTOC(0);
  currentTOCType = 'LTOC';
  if (typeof renderTree == 'function') renderTree();
  return true;
}

// A picture of the tree frame gets a new source. The tab number 2 alone
// switches to the collection: its contents shown where the tree frame has
// them, and the tool bar's search made the search of the collection's
// libraries (a result page's link to the whole collection submits it).
function changeSRC(id, src) {
  if (src === undefined && typeof id == 'number') {
    if (id == 2) kivoCollectionSearch();
    return;
  }
  var d = kivoTreeDocument();
  var img = d.getElementById(id) || document.getElementById(id);
  if (img && src) img.src = src;
}

function kivoCollectionSearch() {
  var tree = kivoFrame('kivotree');
  try {
    if (tree && typeof tree.generateCollectionTree == 'function') tree.kivoShowToc('CTOC');
    else if (typeof generateCollectionTree == 'function') kivoShowToc('CTOC');
  } catch (e) { }
  var lib = null;
  try { lib = top.kivotbar.document.lib; } catch (e) { lib = null; }
  if (!lib || !lib.STB) return;
  lib.STB.value = '2';
  // Without the collection's tree the frame set's list of its libraries
  // names them.
  try {
    if (lib.TLL && !lib.TLL.value && typeof top.createLL == 'function') lib.TLL.value = top.createLL();
    if (lib.TSL && !lib.TSL.value && top.collectionLibID) lib.TSL.value = String(top.collectionLibID).replace(/\s+/g, '');
  } catch (e) { }
}

function getCurrentTOCType() { return currentTOCType; }

// True when the document frame holds a document with its own contents.
function isTOCLoaded() {
  var d = kivoFrame('kivodoc') || window;
  try { return typeof d.generateDTOCTree == 'function'; } catch (e) { return false; }
}

// A click on a chapter of the tree: the document frame goes there.
function clickOnChapter(href, element) {
  if (!href) return false;
  var d = kivoFrame('kivodoc') || window;
  var hash = href.indexOf('#');
  try {
    var here = String(d.location.href).split('#')[0];
    if (hash >= 0 && (hash == 0 || href.substring(0, hash) == here)) d.location.hash = href.substring(hash + 1);
    else d.location.href = href;
  } catch (e) {
    return true;
  }
  if (currentTOCType == 'CTOC') disableColBold(); else disableBold();
  if (element && element.style) { element.style.fontWeight = 'bold'; element.className = 'kivo-bold'; }
  return false;
}

function scrollToPos(id) {
  var d = kivoTreeDocument();
  var e = d.getElementById(id);
  if (e && e.scrollIntoView) e.scrollIntoView(false);
}

// The tree area takes the height of its frame below the tab bar.
function adjustDiv() {
  var area = kivoTreeArea();
  if (!area) return;
  var view = area.ownerDocument.defaultView || window;
  var height = (view.innerHeight || 400) - 40;
  area.style.height = (height > 50 ? height : 50) + 'px';
  area.style.overflow = 'auto';
}
