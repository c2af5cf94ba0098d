// The page that searches all libraries of the server or the ones chosen on
// the page before: the conditions form is checked and copied into the
// hidden query form.

// Within a library collection the criteria line says so.
function showCriteriaLine() {
  var collection = false;
  try {
    collection = top.isCollection == 1;
  } catch (e) {
  }
  if (collection) document.getElementById('criteria').innerHTML = 'Search in Library Collection';
}

function openHelp(address) {
  if (helpCount == 0) {
    alert('The Help file is not available! Please refer to the installation guide.');
    return;
  }
  var height = Math.max(600, Math.round(screen.height * 0.6));
  var help = window.open(address, 'KIVOHELP', 'toolbar=0,menubar=0,location=0,status=0,scrollbars=1,resizable=1,' +
                         'width=800,height=' + height + ',top=0,left=' + Math.max(0, screen.width - 821));
  if (help) help.focus();
}

// All libraries: those of the request's profile, else of its PRID.
function profileLibraries() {
  if (profile != null) {
    var bars = profile.split('|').length - 1;
    var ids = profile.replace(/\|/g, ' ');
    if (bars > 1) return '"' + ids + '"';
    if (bars == 1 && ids.charAt(ids.length - 1) == ' ') ids = ids.substring(0, ids.length - 1);
    return ids;
  }
  return prid == null || prid == '1' ? '*.kvo' : prid;
}

function sendForm() {
  var form = document.forms['conditions'];
  var query = document.forms['queryform'];
  if (!checkSearchFields(form, selectedVariant)) return;
  if (!somethingEntered(form, selectedVariant)) {
    alert('Please enter something to search for');
    return;
  }
  if (selectedVariant) {
    query.elements['LIBIDS'].value = '"' + selectedIds.join(' ') + ' "';
    query.elements['PROFILE'].value = '0';
    query.elements['PA'].value = trimSpaces(joinBodyText(form));
  } else {
    query.elements['LIBIDS'].value = profileLibraries();
    query.elements['PROFILE'].value = '1';
  }
  query.elements['PAT'].value = trimSpaces(form.elements['PAT'].value);
  query.elements['PAC'].value = trimSpaces(form.elements['PAC'].value);
  query.elements['PAD'].value = trimSpaces(form.elements['PAD'].value);
  query.elements['DO'].value = documentType(form);
  if (!searchFitsAddress(query, ['PA', 'PAT', 'PAC', 'PAD'], false)) return;
  query.submit();
}
