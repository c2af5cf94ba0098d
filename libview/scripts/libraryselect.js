
// ---- Selection and tool bar actions ---------------------------------------

var selectedLibs = {};    // library id -> {type, col, iden, folId, extranet, order}
var selectedCount = 0;
var selectedCollections = 0;
var selectionOrder = 0;
var MAX_SELECTED = 50;

function resetCountVariables() {
  selectedLibs = {};
  selectedCount = 0;
  selectedCollections = 0;
  updateButtons();
}

function toolbarButton(name) {
  try { return lib_tbar.document.getElementById(name); } catch (e) { return null; }
}

function enableBut(name) {
  var b = toolbarButton(name);
  if (b) b.disabled = false;
}

function disableBut(name) {
  var b = toolbarButton(name);
  if (b) b.disabled = true;
}

function selectedList() {
  var list = [];
  for (var id in selectedLibs)
    if (selectedLibs.hasOwnProperty(id)) list.push({ id: id, lib: selectedLibs[id] });
  list.sort(function (a, b) { return a.lib.type - b.lib.type || a.lib.order - b.lib.order; });
  return list;
}

function downloadAllowed() {
  if (selectedCount == 0) return false;
  return selectedCollections == 0 || (selectedCollections == 1 && selectedCount == 1);
}

function compareAllowed() {
  if (selectedCount != 2) return false;
  var list = selectedList();
  return list[0].lib.type == 1 && list[1].lib.type == 1;
}

function updateButtons() {
  (downloadAllowed() ? enableBut : disableBut)('showDwnld1');
  (compareAllowed() ? enableBut : disableBut)('showCmpr1');
}

// A library's check box: selects or releases it.
function cC(checkId, libNodeIndex, libType, libIden, col, folId) {
  var id = String(checkId);
  var box = findCheckBox(id);
  var on = box ? box.checked : !selectedLibs[id];
  if (on && !selectedLibs[id]) {
    if (selectedCount >= MAX_SELECTED) {
      if (box) box.checked = false;
      alert('Cannot select more than 50 libraries.');
      return false;
    }
    var node = nodes[libNodeIndex];
    selectedLibs[id] = { type: libType, col: col, iden: libIden, folId: folId,
                         extranet: node && node[5] ? node[5][3] : 0, order: selectionOrder++ };
    selectedCount++;
    if (col == 1) selectedCollections++;
  } else if (!on && selectedLibs[id]) {
    if (selectedLibs[id].col == 1) selectedCollections--;
    delete selectedLibs[id];
    selectedCount--;
  }
  isLibChecked = selectedCount > 0 ? 1 : 0;
  updateButtons();
  showDocSearchEntry(selectedCount > 0);
  return true;
}

function findCheckBox(id) {
  try {
    var boxes = lib_main.document.getElementsByTagName('input');
    for (var i = 0; i < boxes.length; i++)
      if (boxes[i].type == 'checkbox' && boxes[i].name.indexOf('cl') == 0 && boxes[i].value == id) return boxes[i];
  } catch (e) {}
  return null;
}

// The select-all box of the tree: every visible library.
function selectAllVisible(state) {
  var boxes = lib_main.document.getElementsByTagName('input');
  for (var i = 0; i < boxes.length; i++) {
    var b = boxes[i];
    if (b.type != 'checkbox' || b.name.indexOf('cl') != 0 || b.checked == state) continue;
    b.checked = state;
    if (b.onclick) b.onclick();
  }
}

function showDocSearchEntry(show) {
  try {
    var entry = lib_main.document.getElementById('m_docsearch');
    if (entry) entry.setAttribute('data-enabled', show ? '1' : '0');
  } catch (e) {}
}

function highlight(row) { if (row && row.className.indexOf(' hl') < 0) row.className += ' hl'; }
function unhighlight(row) { if (row) row.className = row.className.replace(/ hl/g, ''); }

function uzSuffix() { return UseUz && UZaddress ? '&uz=' + escape(UZaddress) : ''; }

function hasPdfPlugin() {
  try {
    if (navigator.pdfViewerEnabled) return true;
    for (var i = 0; i < navigator.mimeTypes.length; i++)
      if (navigator.mimeTypes[i].type == 'application/pdf') return true;
  } catch (e) {}
  return false;
}

function libraryURL(libHashId, libType) {
  var url = kivoservURL + '?id=' + escape(libHashId) + uzSuffix();
  if (libType == 4) url += '&fn=*.pdf';
  else if (libType == 5) url += '&fn=kivomain.html';
  else if (isAgentMobile) url += '&fn=kivodoc.html';
  return url;
}

// Opens a library in the window KIVOwin.
function vL(libHashId, libType) {
  var url = libraryURL(libHashId, libType);
  if (libType == 4 && !hasPdfPlugin() && BFlag != 1) {
    lib_main.location.href = url;
    return;
  }
  kivoWindow = window.open(url, 'KIVOwin');
  if (kivoWindow) try { kivoWindow.focus(); } catch (e) {}
}

// Opens a library in a window of its own, beside the one in KIVOwin.
var newKivoWindow = null;   // the last window opened so
var newWindowCount = 0;
function vLNewWindow(libHashId, libType) {
  newKivoWindow = window.open(libraryURL(libHashId, libType), 'KIVOlib' + (++newWindowCount) + '_' + new Date().getTime());
  if (newKivoWindow) try { newKivoWindow.focus(); } catch (e) {}
  return newKivoWindow;
}

function addHidden(form, name, value) {
  var d = form.ownerDocument;
  var input = d.createElement('input');
  input.type = 'hidden';
  input.name = name;
  input.value = value;
  form.appendChild(input);
}

function downloadForm() {
  var form = lib_tbar.document.forms.dl_form;
  var keep = { type: 1, source: 1 };
  for (var i = form.elements.length - 1; i >= 0; i--)
    if (!keep[form.elements[i].name]) form.removeChild(form.elements[i]);
  return form;
}

// The tool bar's actions on the selection.
function checkFormSelections(userAction) {
  var list = selectedList();
  if (userAction == 'download') {
    if (list.length == 0) { alert('Select the libraries to download.'); return false; }
    if (!downloadAllowed()) {
      alert('Select either one library collection or other libraries to download.');
      return false;
    }
    if (LibState == 'Download')
      for (var i = 0; i < list.length; i++)
        if (list[i].lib.extranet != 1) {
          alert('Select only libraries enabled for download.');
          return false;
        }
    var form = downloadForm();
    for (var n = 0; n < list.length; n++) {
      addHidden(form, 'ID' + (n + 1), list[n].id);
      addHidden(form, 'BT' + (n + 1), list[n].lib.type);
    }
    if (UseUz && UZaddress) addHidden(form, 'UZ', UZaddress);
    form.action = downloadURL;
    form.target = 'KIVO' + (Math.floor(Math.random() * 100) + 1);
    form.submit();
    return true;
  }
  if (userAction == 'compare') {
    if (list.length > 2) {
      alert('It is not possible to Compare more than two libraries at the same time. You have selected ' +
            list.length + ' libraries.');
      return false;
    }
    if (!compareAllowed()) { alert('Select two KIVO libraries to compare.'); return false; }
    var first = selectedList();
    kivoWindow = window.open(kivoservURL + '?ac=compsel&id=' + escape(first[0].id) + '&ic=' + escape(first[1].id) +
                             uzSuffix(), 'KIVOwin');
    return true;
  }
  if (userAction == 'docsearch') return showDocSearchOptions();
  if (userAction == 'advsearch') {
    var prid = '';
    try { prid = lib_tbar.document.forms.tbar.pr_id.value; } catch (e) {}
    lib_main.location.href = kivoURL + '?ac=searchadv&prid=' + escape(prid) + uzSuffix() + '&VR=' + VR;
    return true;
  }
  if (userAction == 'preferences') {
    lib_main.location.href = kivoURL + '?ac=prefshow&VR=' + VR + uzSuffix();
    return true;
  }
  if (userAction == 'help') return openHelp('LibraryBrowser');
  return false;
}

function downloadLibraries() { return checkFormSelections('download'); }
function compareLibraries() { return checkFormSelections('compare'); }
function advancedSearch() { return checkFormSelections('advsearch'); }
function showPreferences() { return checkFormSelections('preferences'); }

// The document server's search over the selected libraries: its form
// names each of them (LIBCOUNT, LIB1 .. LIBn) and lists their titles.
function showDocSearchOptions() {
  var list = selectedList();
  if (list.length == 0) { alert('Select the libraries to search in.'); return false; }
  var url = kivoservURL + '?AC=DOCSEARCH&LIBCOUNT=' + list.length;
  for (var i = 0; i < list.length; i++) url += '&LIB' + (i + 1) + '=' + encodeURIComponent(list[i].id);
  kivoWindow = window.open(url + uzSuffix(), 'KIVOwin');
  if (kivoWindow) try { kivoWindow.focus(); } catch (e) {}
  return true;
}

function openHelp(target) {
  if (helpCount == 0) {
    alert('The Help file is not available! Please refer to the installation guide.');
    return false;
  }
  var url = kivoservURL + '?VR=' + VR + '&DB=' + escape(helpID) + '&FN=help.html';
  if (target) url += '&CH=' + target;
  var height = Math.max(600, Math.round(screen.height * 0.6));
  window.open(url, 'KIVOHELP', 'width=800,height=' + height + ',resizable=yes,scrollbars=yes');
  return true;
}

// ---- The tool bar's search field ----

function searchFieldValue() {
  try { return lib_tbar.document.forms.tbar.kivo_search_inp.value; } catch (e) { return ''; }
}

function startSearch() { return startLibrarySearch(searchFieldValue()); }

// A key in the tool bar's search field searches as the user types; Enter
// is the form's full search.
function onkeySearch(e) {
  var target = e ? e.target || e.srcElement : null;
  if (!target || target.name != 'kivo_search_inp') return true;
  var key = e.keyCode || e.which;
  if (key == 13) return false;
  var value = searchFieldValue();
  if (key == 27 || value == '') {
    showTree();
    return false;
  }
  startInstantSearch(value);
  return true;
}
