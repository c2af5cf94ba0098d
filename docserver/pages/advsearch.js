// The advanced search page: the conditions form is checked and copied into
// the hidden query form, which asks for the search in the document frame of
// the page's own frame set; a page of a window of its own gets the results
// itself, never another window's frame of that name.

// "all" or "selected": which libraries of a collection are searched.
function valSelectLibRadio() {
  var radios = document.forms['conditions'].elements['selectLib'];
  if (!radios) return 'all';
  for (var i = 0; i < radios.length; i++)
    if (radios[i].checked) return radios[i].value;
  return 'all';
}

// Choosing in the library list means searching the chosen ones.
function checkSelectionRadio() {
  var radios = document.forms['conditions'].elements['selectLib'];
  if (!radios) return;
  for (var i = 0; i < radios.length; i++) radios[i].checked = radios[i].value == 'selected';
}

function resetListBox() {
  var form = document.forms['conditions'];
  form.reset();
  var list = form.elements['libList'];
  if (list)
    for (var i = 0; i < list.options.length; i++) list.options[i].selected = false;
}

// The library field of the frame set's toolbar, when there is one.
function toolbarLibrary() {
  try {
    var lib = top.kivotbar.document.forms['lib'];
    return lib && lib.elements['ID'] ? String(lib.elements['ID'].value) : '';
  } catch (e) {
    return '';
  }
}

// The ID to search: a collection's libraries as one quoted list, else the
// library of the toolbar (or of the page). '' when nothing is chosen.
function chosenLibraries() {
  var query = document.forms['queryform'];
  if (!isCollectionPage) {
    var id = toolbarLibrary();
    return id != '' && id != '0' ? id : query.elements['ID'].value;
  }
  if (valSelectLibRadio() == 'all') return '"' + collectionIds.join(' ') + ' "';
  var list = document.forms['conditions'].elements['libList'];
  var chosen = '';
  for (var i = 0; i < list.options.length; i++)
    if (list.options[i].selected) chosen += list.options[i].value + ' ';
  return chosen == '' ? '' : '"' + chosen + '"';
}

function sendForm() {
  var form = document.forms['conditions'];
  var query = document.forms['queryform'];
  if (!checkSearchFields(form, true)) return;
  if (!somethingEntered(form, true)) {
    alert('Please enter something to search for');
    return;
  }
  var libraries = chosenLibraries();
  if (libraries == '') {
    alert('Please select a library to search in.');
    return;
  }
  query.elements['PA'].value = trimSpaces(joinBodyText(form));
  query.elements['PAT'].value = trimSpaces(form.elements['PAT'].value);
  query.elements['PAC'].value = trimSpaces(form.elements['PAC'].value);
  query.elements['PAD'].value = trimSpaces(form.elements['PAD'].value);
  query.elements['DO'].value = documentType(form);
  query.elements['ID'].value = libraries;
  if (query.elements['SL']) query.elements['SL'].value = collectionLabel;
  if (!searchFitsAddress(query, ['PA', 'PAT', 'PAC', 'PAD'], false)) return;
  query.target = self.name == 'kivodoc' ? 'kivodoc' : '_self';
  query.submit();
}

