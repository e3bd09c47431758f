-- SPDX-FileCopyrightText: 2026 The tarvo authors
-- SPDX-License-Identifier: MIT
--
-- For doc/handout.sh: a link to one of the lesson's Markdown documents
-- leads to its page of the handout, NAME.html for NAME.md.
function Link(link)
  link.target = link.target:gsub('^([%w.-]+)%.md(#?)', '%1.html%2')
  return link
end
