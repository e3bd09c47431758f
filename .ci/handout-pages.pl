# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The printed pages of the handout, read from the PDF (pdftotext -bbox-layout):
#   perl .ci/handout-pages.pl MARKDOWN BBOX SVG...  (the document, poppler's words, its pictures)
# Fails, naming the fault, where the title prints more than once, the link
# to the other language prints, a picture's label prints under 8 points, a
# line of code is not one printed line within the page, inline code prints
# other blanks than it has or breaks inside a word, a paragraph's line that
# Markdown could take for a list marker lost its first word, a label
# (**...**) and what it introduces are split across pages, or the
# paragraph before a picture points at the text diagram that the page
# leaves out.
use strict; use warnings;
my ($markdown, $bbox, @svgs) = @ARGV;
my $md = do { open my $in, '<:utf8', $markdown or die "$markdown: $!\n"; local $/; <$in> };
my $box = do { open my $in, '<:utf8', $bbox or die "$bbox: $!\n"; local $/; <$in> };
my (@lines, @words, $faults);
my ($page, $width) = (0, 0);
for my $part (split /(?=<page |<line)/, $box) {
    if ($part =~ /^<page width="([\d.]+)"/) { $page++; $width = $1; next; }
    next unless $part =~ /^<line/;
    my @w = $part =~ /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
    my @line;
    while (my ($x0, $y0, $x1, $y1, $t) = splice @w, 0, 5) {
        $t =~ s/&lt;/</g; $t =~ s/&gt;/>/g; $t =~ s/&quot;/"/g; $t =~ s/&(?:#39|apos);/'/g; $t =~ s/&amp;/&/g;
        push @line, { text => $t, size => ($y1 - $y0) / 1.164, x0 => $x0, x1 => $x1, y => $y0, page => $page, width => $width };
    }
    push @words, @line;
}
# Printed rows: the words of a page that stand at one height, left to right
# (poppler cuts a row of code at its wide blanks into lines of its own).
my %rows;
push @{ $rows{ sprintf '%05d %09.1f', $_->{page}, $_->{y} } }, $_ for @words;
for my $key (sort keys %rows) {
    my @row = sort { $a->{x0} <=> $b->{x0} } @{ $rows{$key} };
    push @lines, { words => \@row, width => $row[0]{width}, text => join ' ', map { $_->{text} } @row };
}
binmode STDERR, ':utf8';
sub fault { print STDERR "handout: $markdown: @_\n"; $faults++; }
my $all = join ' ', map { $_->{text} } @words;
my $norm = sub { my $s = shift; $s =~ s/[`*]//g; $s =~ s/\s+/ /g; $s =~ s/^ | $//g; $s };
# The title, once.
my ($title) = $md =~ /^# (.+)$/m;
my $count = () = $all =~ /\Q${\ $norm->($title)}\E/g;
fault("the title prints $count times, not once") if $count != 1;
# No link to the other language.
while ($md =~ /^\[([^\]]+)\]\([\w.-]+\.md\)$/mg) { fault("the language link '$1' prints") if grep { $_->{text} eq $1 } @lines; }
# Each picture's labels at 8 points or more: every line of text the SVG
# holds, found among the printed words in its order, at its smallest size.
for my $svg (@svgs) {
    my $source = do { open my $in, '<:utf8', $svg or die "$svg: $!\n"; local $/; <$in> };
    for my $label ($source =~ /<text[^>]*>([^<]*)<\/text>/g) {
        $label =~ s/&lt;/</g; $label =~ s/&gt;/>/g; $label =~ s/&quot;/"/g; $label =~ s/&#39;/'/g; $label =~ s/&#160;/ /g; $label =~ s/&#45;/-/g; $label =~ s/&amp;/&/g;
        my @want = split ' ', $label;
        next unless @want;
        # (A label that the document's text holds too is measured where it
        # is the picture's alone.)
        my $words = join ' ', @want;
        next if $norm->($md) =~ /\Q$words\E/;
        my $smallest;
        for my $i (0 .. @words - @want) {
            next unless join("\0", map { $_->{text} } @words[$i .. $i + $#want]) eq join("\0", @want);
            my ($size) = sort { $a <=> $b } map { $_->{size} } @words[$i .. $i + $#want];
            $smallest = $size if !defined $smallest || $size < $smallest;
        }
        if (!defined $smallest) { fault("${svg}'s label '$label' is not printed"); next; }
        fault(sprintf "%s's label '%s' prints at %.1f points, under 8", $svg, $label, $smallest) if $smallest < 7.95;
    }
}
# Each line of code (a fenced block but a text diagram), one printed line,
# within the page, in the document's order.
my $at = 0;
my $on = 0;
for my $line (split /\n/, $md) {
    if ($line =~ /^ *```(\S*)/) { $on = $on ? 0 : ($1 eq 'text' ? -1 : 1); next; }
    next unless $on == 1;
    my $want = join ' ', split ' ', $line;
    next if $want eq '';
    my $found;
    for my $i ($at .. $#lines) { if ($lines[$i]{text} eq $want) { $found = $i; last; } }
    if (!defined $found) { fault("the code line '$line' is not one printed line (wrapped, or missing)"); next; }
    my $l = $lines[$found];
    fault("the code line '$line' runs past the page's margin") if $l->{words}[-1]{x1} > $l->{width} - $l->{words}[0]{x0} + 1;
    $at = $found + 1;
}
# A paragraph's line that begins as a list marker would ("S.", "CI)", "1."):
# its first word and the next print side by side.
my $prose = $md;
$prose =~ s/^ *```.*?^ *```//msg;
while ($prose =~ /\S[^\n]*\n *((?:[0-9]+|[A-Za-z]|[IVXLCDMivxlcdm]+)[.)]) +(\S+)/g) {
    my ($marker, $next) = ($1, $2);
    ($next = $norm->($next)) =~ s/[^\w\p{L}].*$//;
    fault("a line that begins '$marker $next' lost '$marker' to a list marker") unless $all =~ /\Q$marker\E \S*\Q$next\E/;
}
# The text diagram that repeats a picture for the terminal is left off the
# page, so the words that introduce the picture (the last sentence before
# its link) speak of no terminal, where a reader of paper would look for a
# text that is not there ("in a terminal, the text after it"); the
# diagram and the picture's own text say so instead.
while ($md =~ /(?:^|\n\n)((?:[^\n]+\n)+)\n!\[[^\]]*\]\(([^)]*)\)\n\n *```text/g) {
    my ($paragraph, $picture) = ($1, $2);
    my $last = (split /(?<=[.!?:])\s+/, $norm->($paragraph))[-1];
    fault("the words before $picture point at its text diagram, which the page leaves out: $last")
        if $last =~ /\bterminal\b/i;
}

# Inline code as it is written: each `span` of the prose (a line break in
# it read as one blank) prints its words in the document's order, with as
# many blanks between two words of one printed row as the span has ("Pai  :"
# keeps its two), where a blank of DejaVu Sans Mono is 0.602 of its size.
my $inline = $prose;
$inline =~ s/!\[[^\]]*\]\([^)]*\)//g;
my $wi = 0;
while ($inline =~ /(?<!`)`([^`]+)`(?!`)/g) {
    (my $span = $1) =~ s/\n */ /g;
    my @parts = grep { length } split /( +)/, $span;
    shift @parts while @parts && $parts[0] =~ /^ /;
    pop @parts while @parts && $parts[-1] =~ /^ /;
    my @want = grep { !/^ +$/ } @parts;
    my @gaps = map { length } grep { /^ +$/ } @parts;
    next unless @want;
    my $found;
    CANDIDATE: for my $i ($wi .. @words - @want) {
        for my $k (0 .. $#want) {
            my $seen = $words[$i + $k]{text};
            my $ok = @want == 1 ? index($seen, $want[0]) >= 0
                : $k == 0 ? substr($seen, -length $want[0]) eq $want[0]
                : $k == $#want ? index($seen, $want[$k]) == 0
                : $seen eq $want[$k];
            next CANDIDATE unless $ok;
        }
        $found = $i;
        last;
    }
    if (!defined $found) { fault("the code '$span' is not printed as it is written"); next; }
    for my $k (0 .. $#gaps) {
        my ($left, $right) = @words[$found + $k, $found + $k + 1];
        next if $left->{page} != $right->{page} || abs($left->{y} - $right->{y}) > 0.5;
        my $blanks = ($right->{x0} - $left->{x1}) / (0.602 * $right->{size});
        fault(sprintf "the code '%s' prints %.0f blanks between '%s' and '%s', not %d", $span, $blanks, $left->{text}, $right->{text}, $gaps[$k])
            if abs($blanks - $gaps[$k]) > 0.4;
    }
    $wi = $found + @want;
}

# A label alone (**...**) and the block it introduces, and a paragraph that
# begins with a label, on one page: from its first word to its last.
my $text = '';
my @pages;
for my $w (@words) { $text .= ' ' if length $text; push @pages, [length $text, $w->{page}]; $text .= $w->{text}; }
my $page_at = sub { my $offset = shift; my $p = 0; for (@pages) { last if $_->[0] > $offset; $p = $_->[1]; } $p };
my $from = 0;
while ($md =~ /^(\*\*[^*\n]+\*\*(?::[^\n]*)?\n(?:.+\n)*?)(?:\n(?:(?:[0-9]+\.|-) .+\n(?:.+\n)*)+|\n)/mg) {
    my $unit = $&;
    my @unit = split ' ', $norm->($unit =~ s/\[([^\]]*)\]\([^)]*\)/$1/gr);
    my ($first, $last) = (join(' ', @unit[0 .. 1]), $unit[-1]);
    my $start = index $text, $first, $from;
    next if $start < 0;
    my $end = index $text, $last, $start + length $first;
    next if $end < 0;
    fault("'$first ... $last' is split across pages " . $page_at->($start) . " and " . $page_at->($end)) if $page_at->($start) != $page_at->($end);
    $from = $start + 1;
}
exit($faults ? 1 : 0);
