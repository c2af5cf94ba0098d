 var enableCustContextMenu = true;
 var notes_cat_inline = "@NOTESCAT@";
var flag_info = @INFO@;
var info_enabled = @INFO@;
var resetFlags = 1;
var kivoInfoMenu = @INFO@;
var kivoInfoLinks = @INFO@;
var kivoServerUrl = '@PROTOCOL@' + '@SELFURL@';
var isContextMenuActive = false;

// The custom context menu of the document frame: a list (ul) of the page,
// named with ContextMenu.set, shown at the pointer on a right-click. A
// right-click with Ctrl, or a page that turned the menu off, keeps the
// browser's own menu.
var ContextMenu = {
  menuId: '',
  win: null,
  target: null,

  // Listens on the window's document (once per document).
  init: function (win) {
    win = win || window;
    var doc;
    try { doc = win.document; } catch (e) { return false; }
    if (!doc || doc.kivoContextMenu) return true;
    doc.kivoContextMenu = true;
    doc.addEventListener('contextmenu', function (event) { ContextMenu.show(event, win); }, false);
    doc.addEventListener('mousedown', function (event) {
      var menu = ContextMenu.menu();
      if (event.button != 2 && menu && !menu.contains(event.target)) ContextMenu.hide();
    }, false);
    // A chosen entry closes the menu before its action runs: one that stays
    // on the page (Print, Copy Link, Bookmark) leaves no menu behind.
    doc.addEventListener('click', function (event) {
      var menu = ContextMenu.menu();
      var entry = event.target && event.target.closest ? event.target.closest('a') : null;
      if (menu && entry && menu.contains(entry)) ContextMenu.hide();
    }, true);
    doc.addEventListener('keydown', function (event) {
      if (event.key == 'Escape' || event.keyCode == 27) ContextMenu.hide();
    }, false);
    return true;
  },

  // Names the list shown as the menu of that window (the document frame,
  // else this window).
  set: function (menuId, win) {
    ContextMenu.hide();
    ContextMenu.menuId = menuId;
    ContextMenu.win = win || kivoMenuFrame() || window;
    ContextMenu.init(ContextMenu.win);
    ContextMenu.refresh();
    return true;
  },

  menu: function () {
    if (!ContextMenu.win || !ContextMenu.menuId) return null;
    try { return ContextMenu.win.document.getElementById(ContextMenu.menuId); } catch (e) { return null; }
  },

  // Entries that need the information page appear only when it is enabled.
  refresh: function () {
    var menu = ContextMenu.menu();
    if (!menu) return false;
    var items = menu.getElementsByTagName('li');
    for (var i = 0; i < items.length; i++) {
      if (/info/i.test(items[i].id || '')) items[i].style.display = info_enabled ? '' : 'none';
    }
    return true;
  },

  show: function (event, win) {
    if (event.ctrlKey || !kivoMenuEnabled(win)) return;
    var menu = ContextMenu.menu();
    if (!menu || ContextMenu.win !== win) return;
    event.preventDefault();
    ContextMenu.target = event.target;
    ContextMenu.refresh();
    menu.style.position = 'absolute';
    menu.style.zIndex = '1000';
    menu.style.left = event.pageX + 'px';
    menu.style.top = event.pageY + 'px';
    menu.style.display = 'block';
    isContextMenuActive = true;
  },

  hide: function () {
    var menu = ContextMenu.menu();
    if (menu) menu.style.display = 'none';
    isContextMenuActive = false;
    return true;
  }
};

function kivoMenuFrame() {
  try {
    if (top.kivomain && top.kivomain.frames && top.kivomain.frames['kivodoc']) return top.kivomain.frames['kivodoc'];
  } catch (e) { }
  return null;
}

// The page's own switch wins over this window's.
function kivoMenuEnabled(win) {
  try {
    if (win && win !== window && win.enableCustContextMenu === false) return false;
  } catch (e) { }
  return enableCustContextMenu !== false;
}

// Remembers the element under a mouse press, when no page script does.
if (typeof window.whichElement != 'function') {
  window.whichElement = function (event) {
    if (event && event.target) ContextMenu.target = event.target;
    return true;
  };
}
