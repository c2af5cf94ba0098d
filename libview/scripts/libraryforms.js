
// ---- Form functions --------------------------------------------------------

function stripLeadingBlanks(text) { return String(text).replace(/^\s+/, ''); }

// A search expression may not begin with an operator.
function checkOperatorValidity(text) {
  var c = stripLeadingBlanks(text).charAt(0);
  return !(c == '-' || c == '!' || c == '|');
}

// A value for a query: escaped, and a plus sign kept as one.
function encodePlus(text) { return escape(text).replace(/\+/g, '%2B'); }
