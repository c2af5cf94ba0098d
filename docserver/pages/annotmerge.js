alert("An annotation already exists for this chapter/document.\n\nThe old and the new text are shown together below.\nReplace stores the text as it is displayed.");
