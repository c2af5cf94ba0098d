
// The filter overlay of the tables of contents: category filters of the
// library (dwfilters.js) are shown over the tree area.
var kivoFilterImages = { showRed: '@IMG135@', showGray: '@IMG136@', redFilter: '@IMG140@', arrow: '@IMG142@', greyFilter: '@IMG143@' };
function dummyfilter() { return true; }

// The header line of the overlay with its close button.
function overlayheader(title) {
  return '<div class="kivo-overlay-head" style="background:#eeeeee;padding:2px">'
    + '<img src="' + kivoAttr(kivoFilterImages.arrow) + '" alt="" style="vertical-align:middle"> '
    + (title || 'Filter') + ' <a href="#" onclick="parent.hideOverlay();return false">'
    + '<img src="' + kivoAttr(kivoFilterImages.greyFilter) + '" alt="Close" border="0" style="vertical-align:middle;width:18px;height:18px"><\/a><\/div>';
}

// The category filters of the library: its own list function, else the
// filter panel of its dwfilters.js, which the frameset page loads.
function filterContent() {
  if (typeof dwfilterList == 'function') return dwfilterList();
  try { if (typeof top.dwf_html != 'undefined' && top.dwf_html) return String(top.dwf_html); } catch (e) { }
  return '<p>No filters for this library.<\/p>';
}

// Shows the overlay with the given content (the filter list by default).
function overlay(content) {
  var area = kivoTreeArea();
  if (!area) return false;
  var d = area.ownerDocument;
  var box = d.getElementById('kivo-overlay');
  if (!box) {
    // Below the tab bar, in the flow: the entries move down, none is hidden.
    box = d.createElement('div');
    box.id = 'kivo-overlay';
    box.style.background = '#ffffff';
    box.style.border = '1px solid #cccccc';
    var bar = d.getElementById('kivo-toc-toolbar');
    if (bar && bar.parentNode) bar.parentNode.insertBefore(box, bar.nextSibling);
    else d.body.insertBefore(box, d.body.firstChild);
  }
  if (typeof content != 'string') content = filterContent();
  box.innerHTML = overlayheader() + content;
  box.style.display = 'block';
  try { top.OvrlyDisplyed = true; } catch (e) { }
  changeSRC('kivo-filter-icon', kivoFilterIcon());
  return true;
}

function hideOverlay() {
  var box = kivoTreeDocument().getElementById('kivo-overlay');
  if (box) box.style.display = 'none';
  try { top.OvrlyDisplyed = false; } catch (e) { }
}

// Closes the overlay; the funnel shows whether a filter is set.
function hide_overlay_hide() {
  hideOverlay();
  changeSRC('kivo-filter-icon', kivoFilterIcon());
}

// Shows the open table of contents again under the current filters.
function dwfiltersRefresh() {
  if (currentTOCType == 'DTOC') return generateDTOC(0);
  if (currentTOCType == 'CTOC') return generateCTOC(0);
  if (typeof renderTree == 'function') renderTree();
  return true;
}

function resetFilters() {
  if (typeof dwf_reset == 'function') dwf_reset();
  hide_overlay_hide();
  return dwfiltersRefresh();
}

function doMoveRight() { var a = kivoTreeArea(); if (a) a.scrollLeft += 100; }
function doMoveLeft() { var a = kivoTreeArea(); if (a) a.scrollLeft = Math.max(0, a.scrollLeft - 100); }
