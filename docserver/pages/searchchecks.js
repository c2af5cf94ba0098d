// The checks both search forms and the toolbar's search field make before
// they send a pattern. Each page that sends one (the form pages, the frame
// set) carries them itself, so that it works in any frame or window.

// An EUC-JP page sends Japanese characters as they are; a Latin-1 page sends
// the Latin-1 letters as they are and other characters as references that no
// search can take.
function eucPage() { return /euc-jp/i.test(document.characterSet || document.charset || ''); }

function isLatin1Letter(code) { return code >= 0xC0 && code <= 0xFF && code != 0xD7 && code != 0xF7; }

// A character of a search word: as the index builder has them.
function isWordCharacter(c) {
  if (c == '') return false;
  if (/[A-Za-z0-9_\-#]/.test(c)) return true;
  var code = c.charCodeAt(0);
  return eucPage() ? code > 0xFF : isLatin1Letter(code);
}

function stripLeadingBlanks(text) { return String(text).replace(/^\s+/, ''); }
function stripLeadingTrailingBlanks(text) { return String(text).replace(/^\s+|\s+$/g, ''); }
function stripAllBlanks(text) { return String(text).replace(/\s+/g, ''); }

// Enter in a text field sends the form.
function checkValue(e) {
  var key = e ? (e.keyCode || e.which) : 0;
  if (key == 13) {
    sendForm();
    return false;
  }
  return true;
}

// A phrase whose closing quote was left out is closed.
function closeLeadingQuote(text) {
  var t = String(text);
  if (t.charAt(0) == '"' && (t.length == 1 || t.charAt(t.length - 1) != '"')) t += '"';
  return t;
}

// 0: begins with an operator; 2: nothing but wildcards; 1: fine.
function checkOperatorValidity(text) {
  var t = String(text);
  var first = t.charAt(0);
  if (first == '-' || first == '!' || first == '|') return 0;
  if (first == '*' || first == '?') {
    for (var i = 1; i < t.length; i++)
      if (isWordCharacter(t.charAt(i))) return 1;
    return 2;
  }
  return 1;
}

// 0 when a run of wildcards stands alone, not as part of a word.
function checkWildCardValid(text) {
  var t = String(text);
  var runs = /[*?]+/g;
  var m;
  while ((m = runs.exec(t)) != null) {
    var before = m.index > 0 ? t.charAt(m.index - 1) : '';
    var after = t.charAt(m.index + m[0].length);
    if (!isWordCharacter(before) && !isWordCharacter(after)) return 0;
  }
  return 1;
}

// Alerts for every field; false when the form must not be sent.
function operatorsValid(texts) {
  for (var i = 0; i < texts.length; i++) {
    var valid = checkOperatorValidity(texts[i]);
    if (valid == 0) {
      alert('Search expression may not start with the NOT (-) or OR (|) operator.');
      return false;
    }
    if (valid == 2) {
      alert('Search expression may not contain only wildcard (*,?) characters.');
      return false;
    }
  }
  return true;
}

function wildcardsValid(text) {
  if (checkWildCardValid(text)) return true;
  alert('Wildcard characters (* ?) can be used only as part of a word.\n\n' +
        'Example of a valid search pattern: *abc*   d*ef');
  return false;
}

// What a pattern cannot carry: the markup characters, and beyond ASCII every
// character that is no word character of the page's code page (symbols such
// as the copyright sign, and what the browser would send as a reference).
function isSpecialCharacter(c) {
  if (c == '&' || c == '<' || c == '>' || c == "'") return true;
  return c.charCodeAt(0) >= 0x80 && !isWordCharacter(c);
}

// The text to send, or null after an alert.
function validatePattern(text) {
  var t = closeLeadingQuote(text);
  if (t == '') return t;
  var quotes = 0, depth = 0, paired = true;
  for (var i = 0; i < t.length; i++) {
    var c = t.charAt(i);
    if (c == '"') quotes++;
    else if (c == '(') depth++;
    else if (c == ')' && --depth < 0) paired = false;
  }
  if (quotes % 2 != 0 || depth != 0 || !paired) {
    alert('Search expression must contain quotation marks and paranthesis only in pairs.\n\n' +
          'Examples of valid search patterns:\n\n"this is a phrase"\n\n' +
          'abc +(def | ghi) , meaning:  abc AND EITHER def OR ghi');
    return null;
  }
  var phrase = quotes > 0;
  var out = '';
  for (var j = 0; j < t.length; j++) {
    var ch = t.charAt(j);
    if (!isSpecialCharacter(ch)) {
      out += ch;
    } else if (phrase) {
      alert('Special characters are not supported in phrase search patterns due to browser limitations.\n\n' +
            "For example: &, <, >, ', copyright and trademark symbols etc");
      return null;
    } else if (ch == '&' && stripLeadingBlanks(out) == '') {
      alert('Search expression may not start with the NOT (-), AND (&) or OR (|) operator.');
      return null;
    } else {
      out += ' ';
    }
  }
  if (phrase && (quotes != 2 || out.charAt(0) != '"' || out.charAt(out.length - 1) != '"')) {
    alert('A quoted phrase can not be used together with other search expressions,\n' +
          'it can only be used alone as one single phrase.\n\nExample: "this is a phrase"');
    return null;
  }
  return out;
}

// A phrase loses the blanks just inside its quotes.
function trimSpaces(text) {
  var t = String(text);
  if (t.split('"').length - 1 != 2) return t;
  return t.replace(/"\s+/, '"').replace(/\s+"([^"]*)$/, '"$1');
}

// The body-text fields joined by their operators (or by the blank given);
// an operator is left out when no field stands on either side of it.
function joinBodyText(form, blank) {
  var names = ['PA', 'PA2', 'PA3', 'PA4'], operators = ['', 'FS', 'FS2', 'FS3'];
  var out = '';
  for (var i = 0; i < names.length; i++) {
    var value = form.elements[names[i]].value;
    if (value == '') continue;
    if (out != '') {
      var op = form.elements[operators[i]];
      out += blank ? blank : op.options[op.selectedIndex].value;
    }
    out += value;
  }
  return out;
}

// Trims and checks the fields of the form in place: the body-text fields
// (when the form has them) and title, keyword and number. False after an
// alert.
function checkSearchFields(form, withBody) {
  var names = withBody ? ['PA', 'PA2', 'PA3', 'PA4', 'PAT', 'PAC', 'PAD'] : ['PAT', 'PAC', 'PAD'];
  var texts = [];
  for (var i = 0; i < names.length; i++) {
    var field = form.elements[names[i]];
    var value = stripLeadingTrailingBlanks(field.value);
    if (names[i] == 'PAT' || names[i] == 'PAC' || names[i] == 'PAD') value = closeLeadingQuote(value);
    field.value = value;
    texts.push(value);
  }
  if (!operatorsValid(texts)) return false;
  if (!withBody) return true;
  var body = ['PA', 'PA2', 'PA3', 'PA4'];
  for (var j = 0; j < body.length; j++) {
    var f = form.elements[body[j]];
    if (!wildcardsValid(f.value)) return false;
    var checked = validatePattern(f.value);
    if (checked == null) return false;
    f.value = checked;
  }
  // A phrase in one field and words in another make no search.
  return validatePattern(joinBodyText(form, ' ')) != null;
}

function somethingEntered(form, withBody) {
  var names = withBody ? ['PA', 'PA2', 'PA3', 'PA4', 'PAT', 'PAC', 'PAD'] : ['PAT', 'PAC', 'PAD'];
  for (var i = 0; i < names.length; i++)
    if (form.elements[names[i]].value != '') return true;
  return false;
}

// The chosen document type.
function documentType(form) {
  var list = form.elements['ID'];
  return list.selectedIndex < 0 ? '' : list.options[list.selectedIndex].value;
}
