function stripLeadingBlanks(text) { return String(text).replace(/^\s+/, ''); }

// An empty expression is valid; one may not begin with NOT or OR.
function checkOperatorValidity(text) {
  var c = stripLeadingBlanks(text).charAt(0);
  return !(c == '-' || c == '|');
}

function sendForm() {
  var f = document.forms.conditions, q = document.forms.queryform;
  var fields = [f.lib_title1, f.lib_title2, f.lib_title3, f.lib_id];
  for (var i = 0; i < fields.length; i++)
    if (!checkOperatorValidity(fields[i].value)) {
      alert(NOT_FIRST);
      fields[i].focus();
      return false;
    }
  var t1 = stripLeadingBlanks(f.lib_title1.value), t2 = stripLeadingBlanks(f.lib_title2.value);
  var t3 = stripLeadingBlanks(f.lib_title3.value);
  if (t1 == '' && (t2 != '' || t3 != '')) {
    alert('Please enter something in the first field for Title.');
    f.lib_title1.focus();
    return false;
  }
  if (t2 == '' && t3 != '') {
    alert('Please enter something in the second field for Title.');
    f.lib_title2.focus();
    return false;
  }
  var from = stripAllBlanks(f.lib_date1.value), to = stripAllBlanks(f.lib_date2.value);
  if (from != '' && !isDate(from)) {
    alert('Please enter a valid From Date in YYYY-MM-DD format eg: 2000-01-01.');
    f.lib_date1.focus();
    return false;
  }
  if (to != '' && !isDate(to)) {
    alert('Please enter a valid To Date in YYYY-MM-DD format eg: 2000-01-01.');
    f.lib_date2.focus();
    return false;
  }
  if (from != '' && to == '') {
    alert('Please enter a valid To Date.');
    f.lib_date2.focus();
    return false;
  }
  if (from == '' && to != '') {
    alert('Please enter a valid From Date.');
    f.lib_date1.focus();
    return false;
  }
  var folders = '';
  var list = f.sys;
  if (list && list.options)
    for (var k = 0; k < list.options.length; k++)
      if (list.options[k].selected) folders += list.options[k].value + '|';
  var identity = stripLeadingBlanks(f.lib_id.value);
  if (t1 == '' && identity == '' && from == '' && folders == '') {
    alert('@NOTHING@');
    return false;
  }
  q.PN.value = titleExpression(f);
  q.PI.value = identity;
  q.PF.value = from;
  q.PT.value = to;
  q.PS.value = folders;
  q.submit();
  return false;
}
