#!/usr/bin/perl
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Runs the commands that a document shows and compares what they print with
# what the document shows.  tests/shown.sh calls it, as the user the runs
# are made as, in a scratch copy of the source tree of the document's own:
#
#   perl tests/shown.pl [--skip-strace REASON] [--skip-locale REASON]
#       [--others quote|typed|left] [--late-reaper] DOCUMENT...
#
# A bare fenced block that begins with "$ " is a run: each "$ " line is a
# command, with the "> " lines right after it, which go on with it (the
# shell's prompt for the rest of a command, as a long one is printed on
# paper), and the lines after them, up to the next command, what it prints.  Every
# run of a document is typed, in order, into one interactive bash on a
# terminal of its own (script(1)), as a student types them, so that the
# shell's own words (a job's "[1] PID") are part of what is compared.  Any
# other bare fenced block is, by --others: a quote of tarvo.cpp, which must
# stand there line for line (the worksheet's); commands that are typed as
# the runs are and print nothing (the classroom guide's); or commands left
# to others to run, as root or in CI (the README's).  Fenced blocks whose
# fence names a language (diagrams) are left alone.  What the document says
# after a block, up to the next block or heading, is read for what it says
# may differ there (below).
#
# A run whose output the schedule may change (a run of tarvo that shows the
# parent's identity line, a loop that counts where it stands) is made again
# and again, bounded in time, on all processors and on one (taskset), and
# each of those runs is compared as the run itself is: a "must match" that
# holds on most runs but not on every one fails.  --late-reaper makes the
# blocks that show an orphan, and the block after each, again in a session
# whose orphans' adopter (this process, the first of a pid namespace) waits
# for them only when the session ends.
#
# What may differ from the document is matched by rule, never left out:
#  - A PID, a number of four digits or more in a shown output, stands for the
#    real one at its place: the same shown PID for the same real one all
#    through a document, and two shown PIDs for two real ones within a block
#    (and across blocks while the process lives: PIDs are used again).
#    A shown PID in a later command is typed as the real one it stood for.
#    The blanks that pad a PID: before it, and at the start of a line that
#    holds one, any number; after a word's "=", as many as make its field as
#    wide as shown (tarvo's "PID=%5d"), which small PIDs (a pid namespace's)
#    make blanks.  The blanks before the PID and PPID headings of ps.  Every
#    other blank is exact.
#  - ps lists its rows in the order of their PIDs, which wrap round: each
#    shown row matches one seen row, wherever it stands.  Its PID and PPID
#    columns are as wide as the largest PID may be (pid_max: seven
#    characters for the 4194304 of the lab's machines, whose systemd sets
#    it): the seen heading is ps's for the runs' pid_max, each row, seen
#    and shown, is in its heading's columns, and the shown heading is the
#    seen one, unless the runs' pid_max is another than the documents'
#    (a kernel that keeps one pid_max for every pid namespace, older than
#    6.14), which is said.
#  - A PPID of 1 in a ps listing (an orphan's) may be the PID of a
#    subreaper among the shell's ancestors (a desktop's systemd --user).
#    Where the document says after the block that the orphan may stay as
#    "[ls] <defunct>", a row of it, with that PPID, may stand there too.
#  - tarvo's parent writes its identity line by itself, and the listing and
#    the child's lines side by side with it: that write (with, where the
#    check's line is printed twice, the copy it carries) may stand where a
#    whole write of another process ends, before the termination line, in
#    the document as in the run (write_ends says where).  Glued after the
#    message of a failed exec only where the document says, in one sentence
#    after the block, that the identity line may be "stuck" to it.  A copy
#    built without the flush before the wait ("sem-wait") holds that line
#    back, and keeps the order shown.
#  - In the count of where the parent's line stands ("| sort | uniq -c"),
#    the counts add up to the runs of the loop (seq N), and each line number
#    is one where a whole write can end: 2, 5 or 7 of a run on a directory of
#    two entries.  A line number that every run of the loop gives (the run and
#    its replays) is one the document's counts show.
#  - strace -f's lines of the parent and of the child interleave as they
#    come: each process's own calls are compared, in their order, with the
#    addresses, the number of variables, the times and the user of SIGCHLD
#    made one.
#  - fork's call may be clone or clone3, and waitpid's wait4 or waitid, by
#    the C library's choice.
#  - A shown line that the document says, after the block, "may read" another
#    (the line `SHOWN` may read `OTHER`, as another system's listing program
#    words it), may stand as that other line, whole.
use strict;
use warnings;
use Time::HiRes qw(sleep time);
use POSIX qw(WNOHANG);
use IO::Handle;

my ($skip_strace, $skip_locale, $late_reaper) = (undef, undef, 0);
my $others = 'quote';
while (@ARGV && $ARGV[0] =~ /^--/) {
    my $option = shift @ARGV;
    if ($option eq '--skip-strace') { $skip_strace = shift @ARGV; }
    elsif ($option eq '--skip-locale') { $skip_locale = shift @ARGV; }
    elsif ($option eq '--others') { $others = shift @ARGV; }
    elsif ($option eq '--late-reaper') { $late_reaper = 1; }
    else { die "shown.pl: no option $option\n"; }
}
die "shown.pl: --others is quote, typed or left\n" unless $others =~ /^(?:quote|typed|left)$/;
my @documents = @ARGV or die "usage: shown.pl [--skip-strace REASON] [--skip-locale REASON] [--others quote|typed|left] [--late-reaper] DOCUMENT...\n";
# The PID of this process: where it is the first process of a pid namespace
# of its own (1), it adopts the session's orphans, and waits for them.
my $adopter = $$;

my $command_deadline = 120;    # seconds for one command to give the prompt back
my $settle_deadline = 30;      # seconds for its processes to come to rest
my $failures = 0;

sub note { print @_, "\n"; }
sub failure { my ($where, @lines) = @_; print STDERR "shown: $where: ", join("\n", @lines), "\n"; $failures++; }

my $pid_re = qr/(?<!\d)[1-9]\d{3,}(?!\d)/;

# The blocks of a document: [kind, first line number, lines].
sub blocks {
    my ($path) = @_;
    open my $in, '<', $path or die "$path: $!\n";
    my @lines = <$in>;
    chomp @lines;
    my (@blocks, $on, $indent, $bare, $start, @body);
    for my $n (0 .. $#lines) {
        my $line = $lines[$n];
        if ($line =~ /^( *)```(\S*)\s*$/) {
            if (!$on) {
                ($on, $indent, $bare, $start, @body) = (1, length $1, $2 eq '', $n + 2);
                # The prose of the block before ends here.
                $blocks[-1][4] = 1 if @blocks;
                next;
            }
            $on = 0;
            next unless $bare;
            my $kind = (@body && $body[0] =~ /^\$ /) ? 'run' : $others;
            push @blocks, [$kind, $start, [@body], ''];
            next;
        }
        if (!$on) {
            # The prose after a block, up to the next block or heading.
            if ($line =~ /^#/) { $blocks[-1][4] = 1 if @blocks; next; }
            $blocks[-1][3] .= "$line\n" if @blocks && !$blocks[-1][4];
            next;
        }
        my $text = $line;
        $text =~ s/^ {0,$indent}//;
        push @body, $text;
    }
    return @blocks;
}

# A run block as commands, each with the lines it shows.
sub commands {
    my ($lines) = @_;
    my @commands;
    for my $line (@$lines) {
        if ($line =~ /^\$ (.*)$/) { push @commands, [$1, []]; }
        elsif ($line =~ /^> (.*)$/ && !@{ $commands[-1][1] }) { $commands[-1][0] .= "\n$1"; }
        else { push @{ $commands[-1][1] }, $line; }
    }
    return @commands;
}

# The processes of a session: pid => [state, parent, name].
sub session_processes {
    my ($sid) = @_;
    my %found;
    opendir my $proc, '/proc' or return %found;
    for my $pid (grep { /^\d+$/ } readdir $proc) {
        open my $in, '<', "/proc/$pid/stat" or next;
        my $stat = <$in>;
        next unless defined $stat && $stat =~ /^\d+ \((.*)\) (\S) (\d+) \d+ (\d+)/s;
        $found{$pid} = [$2, $3, $1] if $4 == $sid;
    }
    return %found;
}

sub parent_of {
    my ($pid) = @_;
    open my $in, '<', "/proc/$pid/stat" or return 0;
    my $stat = <$in>;
    return ($stat =~ /\) \S (\d+)/) ? $1 : 0;
}

# Waits until the session's processes, the shell's aside, neither run nor
# change: a background job has then reached the point the next command looks
# at (a listing held on a full pipe, a zombie), and an orphan that ended has
# been waited for by the process that adopted it.  Bounded, as every wait.
sub settle {
    my ($sid) = @_;
    my ($last, $same) = ('', 0);
    my $end = time + $settle_deadline;
    while (time < $end) {
        # The first process of a pid namespace waits for the orphans it
        # adopts, as init does; a late adopter, not until the session ends.
        if ($adopter == 1 && !$late_reaper) { 1 while waitpid(-1, WNOHANG) > 0; }
        my %now = session_processes($sid);
        delete $now{$sid};
        my $picture = join ' ', map { "$_:@{$now{$_}}" } sort keys %now;
        # Running, or an orphan that has ended and waits for its new parent.
        my $busy = grep { $now{$_}[0] =~ /[RD]/ || ($now{$_}[0] eq 'Z' && !$now{ $now{$_}[1] } && !($late_reaper && $now{$_}[1] == $adopter)) } keys %now;
        $same = ($picture eq $last && !$busy) ? $same + 1 : 0;
        return if $same >= 2;
        $last = $picture;
        sleep 0.1;
    }
}

# Turns a shown output line into a regular expression, noting what each
# group captures.
sub line_regex {
    my ($line, $groups, $ps_row) = @_;
    my $holds_pid = $line =~ $pid_re || ($ps_row && $line =~ /\x01/);
    my @parts = grep { length } split /( +|$pid_re|\x01)/, $line;
    my $re = '';
    $re .= ' *' if $holds_pid && @parts && $parts[0] !~ /^ /;
    for (my $i = 0; $i < @parts; $i++) {
        my $part = $parts[$i];
        my $next = $parts[$i + 1] // '';
        if ($part =~ /^ +$/) {
            if ($next =~ /^$pid_re$/ && $i > 0 && $parts[$i - 1] =~ /\S=$/) {
                $re .= '( *\d+)';
                push @$groups, { pid => $next, width => length($part) + length($next) };
                $i++;
            } elsif ($i == 0 && $holds_pid) { $re .= ' *'; }
            elsif ($next =~ /^(?:$pid_re|\x01)$/ || $next =~ /^P?PID\b/) { $re .= $i == 0 ? ' *' : ' +'; }
            else { $re .= quotemeta $part; }
        } elsif ($part =~ /^$pid_re$/) {
            # Straight after "=", the field is as wide as the PID shown.
            my $field = $i > 0 && $parts[$i - 1] =~ /\S=$/;
            $re .= $field ? '( *\d+)' : '(\d+)';
            push @$groups, { pid => $part, $field ? (width => length $part) : () };
        } elsif ($part eq "\x01") {
            $re .= '(\d+)';
            push @$groups, { adopter => 1 };
        } else {
            my $text = quotemeta $part;
            # The C library's choice of call for fork and for waitpid.
            $text =~ s/^clone\\ /clone3?\\ /;
            $text =~ s/^wait4\\ /(?:wait4|waitid)\\ /;
            $re .= $text;
        }
    }
    return $re;
}

my (%bound, %block_real, %doc_real, %started, @ancestors);

# When a process started, in clock ticks since boot, or undef once it is
# gone: a PID names the same process only while that stays the same.
sub start_time {
    my ($pid) = @_;
    open my $in, '<', "/proc/$pid/stat" or return undef;
    my $stat = <$in> // return undef;
    $stat =~ s/^.*\) //s;
    return (split ' ', $stat)[19];
}

# Checks what the groups of a match captured; returns the first fault.
sub bind_groups {
    my ($groups, $values) = @_;
    for my $i (0 .. $#$groups) {
        my ($group, $value) = ($groups->[$i], $values->[$i]);
        if ($group->{adopter}) {
            next if $value == 1 || grep { $_ == $value } @ancestors;
            return "PPID $value is neither 1 nor a subreaper among the shell's ancestors";
        }
        (my $real = $value) =~ s/^ +//;
        if (defined $group->{width}) {
            my $want = $group->{width} > length $real ? $group->{width} : length $real;
            return "PID field '$value' is not right-aligned in $group->{width} characters" if length $value != $want;
        }
        my $shown = $group->{pid};
        return "the document's PID $shown stood for $bound{$shown} before, and here for $real"
            if exists $bound{$shown} && $bound{$shown} ne $real;
        return "the document's PIDs $block_real{$real} and $shown are one process here ($real)"
            if exists $block_real{$real} && $block_real{$real} ne $shown;
        # Across blocks a PID may have been used again once its process
        # ended; a process that is still the one bound is no new one.
        my $now = start_time($real);
        if (exists $doc_real{$real} && $doc_real{$real} ne $shown && defined $now
            && defined $started{$real} && $started{$real} eq $now) {
            return "the document's PIDs $doc_real{$real} and $shown are one process here ($real)";
        }
        $bound{$shown} = $real;
        $block_real{$real} = $shown;
        $doc_real{$real} = $shown;
        $started{$real} = $now;
    }
    return '';
}

sub lines_regex {
    my ($lines, $groups, $ps) = @_;
    return join "\n", map {
        my $line = $_;
        my $row = $ps && $line =~ s/^( *$pid_re +)1( )/$1\x01$2/;
        line_regex($line, $groups, $row);
    } @$lines;
}

# The places where tarvo's parent may write its identity line into the
# output of the others (the lines given, the parent's own taken out), as
# offsets: where a whole write of another process ends, before the
# termination line.  The check's line is the parent's own first write, made
# before the fork.  On a pipe or a file each process's lines leave in whole
# writes: the child's lines (with the check's line that a copy without the
# flush before the fork carries) in one, the listing in one.  On a terminal
# each line leaves as it ends.  The message of a failed exec has no line
# end, and leaves when the child ends: a write of its own, after which the
# parent's line stands glued to it, where the document says so ($glue).
sub write_ends {
    my ($lines, $terminal, $glue) = @_;
    my @kinds = map {
        my $line = $lines->[$_];
        $line =~ /^Codigo do Pai  :  Processo filho/ ? 'end'
            : $line =~ /^Se esta mensagem/ ? 'message'
            : ($line =~ /^(?:Codigo do Filho|Executando o comando)/ || $line eq '') ? 'child'
            : $line =~ /^Introduziu/ ? (($lines->[$_ + 1] // '') =~ /^Codigo do Filho/ ? 'child' : 'check')
            : 'listing';
    } 0 .. $#$lines;
    my %ends;
    $ends{0} = 1 if @kinds && $kinds[0] ne 'check';
    my $offset = 0;
    for my $i (0 .. $#kinds) {
        last if $kinds[$i] eq 'end';
        if ($kinds[$i] eq 'message' && $glue && $lines->[$i] =~ /^([^!]*!)/) { $ends{ $offset + length $1 } = 1; }
        $offset += length($lines->[$i]) + 1;
        $ends{$offset} = 1 if $terminal || ($kinds[$i + 1] // '') ne $kinds[$i];
    }
    return %ends;
}

# A trace of strace -f as each process's calls, in its order: the lines of
# the processes interleave as they come, so only each one's own order is
# compared.  strace's notice that it follows a new process may cut into the
# line it was writing, and a call that another's event cut in two shows as
# "<unfinished ...>" and "<... resumed>": both are joined again.  What
# differs from run to run and from machine to machine is made one: an
# address, the number of variables, the blanks before "=", the user of
# SIGCHLD's sender, its times.  The process that the first calls are
# made by is the parent; the child is the one whose PID clone returned.
sub strace_calls {
    my ($text) = @_;
    $text =~ s/strace: Process \d+ attached\n?//g;
    my (@calls, %cut);
    for my $line (split /\n/, $text) {
        my $pid = $line =~ s/^\[pid +(\d+)\] // ? $1 : '';
        if ($line =~ /^(.*) <unfinished \.\.\.>$/) { $cut{$pid} = $1; next; }
        if ($line =~ /^<\.\.\. (\S+) resumed>(.*)$/) {
            my ($call, $rest) = ($1, $2);
            my ($from) = grep { exists $cut{$_} && $cut{$_} =~ /^\Q$call\E\(/ } ($pid, sort keys %cut);
            if (defined $from && exists $cut{$from}) { $pid = $from; $line = delete($cut{$from}) . $rest; }
        }
        $line =~ s/0x[0-9a-f]+/0x/g;
        $line =~ s{/\* \d+ vars \*/}{/* vars */}g;
        $line =~ s/\) +=/) =/;
        $line =~ s/si_uid=\d+/si_uid=/;
        $line =~ s{si_([us]time)=\d+(?: /\* [^*]* \*/)?}{si_$1=}g;
        push @calls, [$pid, $line];
    }
    my ($child) = map { $_->[1] =~ /^clone3?\(.*= (\d+)$/ ? $1 : () } @calls;
    my (@parent, @child);
    for my $call (@calls) {
        if (defined $child && $call->[0] eq $child) { push @child, $call->[1]; } else { push @parent, $call->[1]; }
    }
    return (\@parent, \@child);
}

# What every replay of a command, and the run itself, gave.
my %replayed;

# Compares what a command printed with what the document shows it print;
# returns the fault, or ''.  The prose is what the document says after the
# block: what it says may differ there.
sub compare {
    my ($command, $shown, $seen, $prose) = @_;
    $prose //= '';
    my @want = @$shown;
    # A shown line that another system words otherwise, where the document
    # says so after the block ("the line `SHOWN` may read `OTHER`"): that
    # other line, seen whole, stands for the shown one.
    while ($prose =~ /`([^`\n]+)`\s+may\s+read\s+`([^`\n]+)`/g) {
        my ($line, $other) = ($1, $2);
        next unless grep { $_ eq $line } @want;
        $seen =~ s/^\Q$other\E$/$line/mg;
    }
    if ($command =~ /\| sort \| uniq -c$/) {
        # Runs counted: as many as seq gives, each line number one where a
        # whole write can end (2, 5 or 7 of a run on a directory of two
        # entries), in what the document shows and in what the runs give.
        my ($runs) = $command =~ /\$\(seq (\d+)\)/;
        return "the command counts no runs of \$(seq N)" unless $runs;
        my $counts = sub {
            my ($who, @lines) = @_;
            my (%at, $total);
            for my $line (@lines) {
                return "$who '$line' is no count of a line number where a whole write ends (2, 5, 7)"
                    unless $line =~ /^ *(\d+) ([257])$/;
                $at{$2} = $1;
                $total += $1;
            }
            return "$who counts add up to " . ($total // 0) . ", not $runs" unless ($total // 0) == $runs;
            return \%at;
        };
        my $shown_at = $counts->("the document's", @want);
        return $shown_at unless ref $shown_at;
        my $seen_at = $counts->('the', split /\n/, $seen);
        return $seen_at unless ref $seen_at;
        # A line number that every run of the loop gives (the run itself
        # and its replays) is one the document's counts must show: counts
        # that put all the runs at one line where the runs here never do
        # ("200 2" on all processors) are not what a run gives.
        my @every = grep { $seen_at->{$_} } 2, 5, 7;
        for my $replay (@{ $replayed{$command} // [] }) {
            my $at = $counts->('a replay: the', split /\n/, $replay);
            return $at unless ref $at;
            @every = grep { $at->{$_} } @every;
        }
        my @missing = grep { !$shown_at->{$_} } @every;
        return "every run of the loop here puts the parent's line at line @missing, and the document's counts never do"
            if @missing;
        return '';
    }
    if ($command =~ /^strace -f /) {
        my ($shown_parent, $shown_child) = strace_calls(join("\n", @want) . "\n");
        my ($seen_parent, $seen_child) = strace_calls($seen);
        my @groups;
        my $re = join "\n", map { lines_regex($_, \@groups, 0) } $shown_parent, $shown_child;
        my $real = join "\n", map { join "\n", @$_ } $seen_parent, $seen_child;
        return "the calls of the parent and the child differ (each process's own, in its order)"
            unless $real =~ /\A$re\z/;
        my @values = map { substr $real, $-[$_], $+[$_] - $-[$_] } 1 .. $#-;
        return bind_groups(\@groups, \@values);
    }
    my $ps = $command =~ /^ps / && @want && $want[0] =~ /^ *PID +PPID\b/;
    my $rest = $seen;
    my @others = @want;
    my $parent = (grep { $want[$_] =~ /^Codigo do Pai  :  PID=/ } 0 .. $#want)[0];
    if (defined $parent && $command !~ /sem-wait/) {
        my $first = $parent;
        my $check = $want[$parent - 1] // '';
        $first-- if $parent > 0 && $check =~ /^Introduziu/ && (grep { $_ eq $check } @want) > 1;
        my @groups;
        my $re = lines_regex([@want[$first .. $parent]], \@groups, 0) . "\n";
        return "the parent's identity line is missing" unless $rest =~ /$re/;
        my ($start, $end) = ($-[0], $+[0]);
        my @values = map { substr $rest, $-[$_], $+[$_] - $-[$_] } 1 .. $#-;
        my $ending = index $rest, 'Codigo do Pai  :  Processo filho';
        return "the parent's identity line comes after the termination line" if $ending >= 0 && $start > $ending;
        my $fault = bind_groups(\@groups, \@values);
        return $fault if $fault;
        substr($rest, $start, $end - $start) = '';
        splice @others, $first, $parent - $first + 1;
        # Where the parent's line may stand: tarvo's output is the
        # terminal's unless the command pipes or sends it away; glued to
        # the failed exec's message where the document says so.
        my $terminal = $command !~ /[|>]/;
        my $glue = $prose =~ /identity line[^.]*stuck|stuck[^.]*identity line/;
        my %shown_ends = write_ends(\@others, $terminal, $glue);
        my $at = 0;
        $at += length($_) + 1 for @want[0 .. $first - 1];
        return "the document shows the parent's identity line at line " . ($first + 1)
            . ", where no whole write of another process ends" unless $shown_ends{$at};
        my %seen_ends = write_ends([split /\n/, $rest], $terminal, $glue);
        my $line = 1 + (() = substr($seen, 0, $start) =~ /\n/g);
        return "the parent's identity line stands at line $line"
            . (substr($seen, 0, $start) =~ /[^\n]\z/ ? ', glued to the line before it' : '')
            . ", where the document says no whole write of another process ends" unless $seen_ends{$start};
    }
    if ($ps) {
        # ps lists its rows in the order of their PIDs, which wrap round at
        # pid_max: each shown row matches one seen row, wherever it stands.
        my @rows = split /\n/, $rest, -1;
        pop @rows if @rows && $rows[-1] eq '';
        # Its columns: as wide as pid_max's digits.
        my $fault = ps_columns(\@want, \@rows);
        return $fault if $fault;
        # The shell that runs ps waits for it, but ps may read the shell's
        # state between the fork and that wait, on a busy machine most of
        # all: then the shell shows R where the document shows S, as the
        # document says it may.
        my ($shell) = map { /^ *\d+ +(\d+) \S+ +ps / ? $1 : () } @rows;
        if (defined $shell) { s/^( *$shell +\d+ )R/${1}S/ for @rows; }
        # An orphan that has ended stays a zombie until its adopter waits
        # for it: where the document says so ("[ls] <defunct>" after the
        # block), a row of it may stand there too, with the adopter's PPID
        # and the PID of a process the document showed.
        if ($prose =~ /\[ls\] <defunct>/ && @rows == @others + 1) {
            my @zombie = grep {
                $rows[$_] =~ /^ *(\d+) +(\d+) Z +\[ls\] <defunct>$/
                    && exists $doc_real{$1} && ($2 == 1 || grep { $_ == $2 } @ancestors)
            } 0 .. $#rows;
            splice @rows, $zombie[0], 1 if @zombie;
        }
        return 'the output differs' if @rows != @others;
        for my $row (@others) {
            my $found = -1;
            for my $i (0 .. $#rows) {
                next unless defined $rows[$i];
                my @groups;
                my $re = lines_regex([$row], \@groups, 1);
                next unless $rows[$i] =~ /\A$re\z/;
                my @values = map { substr $rows[$i], $-[$_], $+[$_] - $-[$_] } 1 .. $#-;
                my %was = %bound;
                my %was_real = %block_real;
                if (bind_groups(\@groups, \@values)) { %bound = %was; %block_real = %was_real; next; }
                $found = $i;
                last;
            }
            return "no row like '$row'" if $found < 0;
            $rows[$found] = undef;
        }
        return '';
    }
    my @groups;
    my $re = @others ? lines_regex(\@others, \@groups, $ps) . "\n" : '';
    return 'the output differs' unless $rest =~ /\A$re\z/;
    my @values = map { substr $rest, $-[$_], $+[$_] - $-[$_] } 1 .. $#-;
    return bind_groups(\@groups, \@values);
}

# The width of ps's PID and PPID columns: the digits of the largest PID
# the system may give, and never fewer than five.
sub ps_width { my ($pid_max) = @_; my $width = length($pid_max - 1); return $width < 5 ? 5 : $width; }
my $documents_pid_max = 4194304;
my $runs_pid_max = do { open my $in, '<', '/proc/sys/kernel/pid_max'; my $value = <$in> // 32768; chomp $value; $value };
my $ps_noted = 0;

# Holds a ps listing's columns: the shown one's and the seen one's heading
# as ps writes it, each row in its heading's columns.  Returns the fault.
sub ps_columns {
    my ($shown, $seen) = @_;
    my $heading = sub { sprintf '%*s %*s ', $_[0], 'PID', $_[0], 'PPID' };
    my $aligned = sub {
        my ($width, @rows) = @_;
        for my $row (@rows) {
            return "the row '$row' is not in columns $width wide"
                unless grep({ /\A *\d+\z/ } $row =~ /\A(.{$width}) (.{$width}) \S/) == 2;
        }
        return '';
    };
    my $want = ps_width($documents_pid_max);
    my $here = ps_width($runs_pid_max);
    return "the document's ps heading is not ps's where pid_max is $documents_pid_max: '$shown->[0]'"
        unless index($shown->[0], $heading->($want)) == 0;
    return "ps's heading here is not ps's for this pid_max, $runs_pid_max: '" . ($seen->[0] // '') . "'"
        unless index($seen->[0] // '', $heading->($here)) == 0;
    my $fault = $aligned->($want, @$shown[1 .. $#$shown]) || $aligned->($here, @$seen[1 .. $#$seen]);
    return $fault if $fault;
    if ($want != $here && !$ps_noted++) {
        note("shown: ps's columns here are $here wide, for a pid_max of $runs_pid_max that this machine gives the runs; the documents' are $want, for $documents_pid_max");
    }
    return '';
}

# The processor that "one processor" means here: the first this process
# may run on.
my ($one_cpu) = do { open my $in, '<', '/proc/self/status'; local $/; (<$in> // '') =~ /^Cpus_allowed_list:\s*(\d+)/m };
$one_cpu //= 0;

# Runs a command again and again, as the document's runs are made, on all
# processors and on one, in a scratch file of the home's: a loop of runs
# counted ("| sort | uniq -c") a few times on a pipe, whose outputs compare()
# reads; a run of tarvo whose output the schedule may change (it shows the
# parent's identity line; under strace too, whose trace files of a run
# are then made again) up to 60 times on a terminal, each compared as the
# run itself is; a job started in the background is not.  Each is bounded
# in time.  Returns the faults.
my $replay_runs = 60;
my $replay_seconds = 3;
my $count_replays = 2;
sub replay {
    my ($label, $command, $want, $prose) = @_;
    my $home = $ENV{HOME};
    my @faults;
    if ($command =~ /\| sort \| uniq -c$/) {
        for my $n (1 .. $count_replays) {
            open my $loop, "-|", "bash", "-c", "$command 2>&1" or die "bash: $!\n";
            my $out = do { local $/; <$loop> } // "";
            close $loop;
            push @{ $replayed{$command} }, $out;
        }
        return;
    }
    return unless grep { /^Codigo do Pai  :  PID=/ } @$want;
    return if $command =~ /&/;
    open my $script, '>', "$home/.replay" or die "$home/.replay: $!\n";
    print $script "end=\$((SECONDS + $replay_seconds))\nfor i in \$(seq $replay_runs); do\n$command\nprintf '\\036\\n'\n",
        "[ \"\$SECONDS\" -lt \"\$end\" ] || break\ndone\n";
    close $script;
    my @saved = ({%bound}, {%block_real}, {%doc_real}, {%started});
    for my $where (['all processors'], ["one processor ($one_cpu)", 'taskset', '-c', $one_cpu]) {
        my ($name, @on) = @$where;
        unlink "$home/.replayed";
        system('sh', '-c', 'exec "$@" >/dev/null', 'sh', @on, 'script', '-q', '-c', "bash --norc --noprofile $home/.replay", "$home/.replayed") == 0 && open(my $in, '<', "$home/.replayed")
            or do { push @faults, "the runs again on $name could not be made"; next; };
        my $text = do { local $/; <$in> } // '';
        $text =~ s/\r//g;
        $text =~ s/^Script (?:started|done) on .*\n//mg;
        my @runs = split /\x1e\n/, $text;
        pop @runs if @runs && $runs[-1] !~ /\S/;
        my ($bad, $example) = (0, '');
        for my $run (@runs) {
            %bound = %block_real = %doc_real = %started = ();
            my $fault = compare($command, $want, "$run", $prose);
            next unless $fault;
            $bad++;
            $example = "$fault\n$run" unless $example;
        }
        note("shown: $label: \$ $command: again " . scalar(@runs) . " times on $name, " . ($bad ? "$bad unlike the document" : 'each as the document allows'));
        push @faults, "on $bad of " . scalar(@runs) . " runs on $name: $example" if $bad;
    }
    %bound = %{ $saved[0] }; %block_real = %{ $saved[1] }; %doc_real = %{ $saved[2] }; %started = %{ $saved[3] };
    unlink "$home/.replay", "$home/.replayed";
    return @faults;
}

my $source = do { open my $in, '<', 'tarvo.cpp' or die "tarvo.cpp: $!\n"; local $/; <$in> };

for my $document (@documents) {
    %bound = %doc_real = %started = ();
    my @runs;
    my @blocks = blocks($document);
    for my $b (0 .. $#blocks) {
        my ($kind, $line, $lines, $prose) = @{ $blocks[$b] };
        if ($kind eq 'quote') {
            next if $late_reaper;
            my $quote = join("\n", @$lines) . "\n";
            if ($source !~ /(?:\A|\n)\Q$quote\E/) {
                failure("$document:$line", "the quoted code does not stand so in tarvo.cpp");
            } else {
                note("shown: $document:$line: the quote stands in tarvo.cpp");
            }
            next;
        }
        next if $kind eq 'left';
        # A block of commands alone: each line is typed, and prints nothing.
        my @commands = $kind eq 'typed' ? map { [$_, []] } @$lines : commands($lines);
        if ($late_reaper) {
            # Under a late adopter, the blocks that show an orphan (a ps
            # row whose PPID is 1) and the block after each.
            my $orphan = sub { grep { /^ *$pid_re +1 / } @{ $blocks[$_[0]][2] } };
            next unless $orphan->($b) || ($b > 0 && $orphan->($b - 1));
        }
        if (defined $skip_strace && grep { $_->[0] =~ /\bstrace\b/ } @commands) {
            note("shown: $document:$line: skipped, strace cannot trace here: $skip_strace");
            next;
        }
        if (defined $skip_locale && grep { $_->[0] =~ /\bLANG=pt_PT\b/ } @commands) {
            note("shown: $document:$line: skipped, no Portuguese locale here: $skip_locale");
            next;
        }
        push @runs, [$line, $prose, @commands];
    }
    run_document($document, @runs) if @runs;
}

sub run_document {
    my ($document, @runs) = @_;
    # Each command is typed once the outputs before it are compared, so that
    # a PID it names is known: the terminal is driven a command at a time.
    my @all;
    for my $run (@runs) {
        my ($line, $prose, @commands) = @$run;
        push @all, map { [$line, $prose, @$_] } @commands;
    }
    my $label = $document;
    my $home = $ENV{HOME};
    my $seq = "$home/.prompts";
    my $log = "$home/.terminal";
    unlink $seq, $log;
    open my $rc, '>', "$home/.bashrc" or die "$home/.bashrc: $!\n";
    print $rc <<"EOF";
PS1='\$ '
PS2='> '
unset HISTFILE
bind 'set enable-bracketed-paste off' 2>/dev/null
stty cols 200 rows 50
PROMPT_COMMAND='printf x >> $seq'
EOF
    close $rc;
    my $script = open my $to, '|-', 'sh', '-c', 'exec script -q -f -c "exec bash" "$1" >/dev/null', 'sh', $log;
    die "cannot start script(1): $!\n" unless $script;
    $to->autoflush(1);
    my $prompts = sub { -e $seq ? -s $seq : 0 };
    my $screen = sub { open my $in, '<', $log or return ''; local $/; my $t = <$in>; $t //= ''; $t =~ s/\r//g; $t =~ s/\e\[\?2004[hl]//g; return $t; };
    my $wait_prompt = sub {
        my ($count) = @_;
        my $end = time + $command_deadline;
        while (time < $end) {
            return 1 if $prompts->() >= $count && $screen->() =~ /\$ \z/;
            sleep 0.02;
        }
        return 0;
    };
    my $shell = 0;
    my $ok = $wait_prompt->(1);
    @ancestors = ();
    if ($ok) {
        # The shell: the child of script(1), and the leader of the session
        # that every process of the run stays in.
        for my $candidate (glob '/proc/[0-9]*') {
            my ($pid) = $candidate =~ m{(\d+)$};
            if (parent_of($pid) == $script) { $shell = $pid; last; }
        }
        if ($shell) {
            my $up = parent_of($shell);
            while ($up > 1) { push @ancestors, $up; $up = parent_of($up); }
        } else {
            $ok = 0;
            failure($label, "the shell under script(1) was not found");
        }
    } else {
        failure($label, "the shell gave no prompt within $command_deadline s");
    }
    my ($n, $block, $compared) = (1, 0, 0);
    for my $item (@all) {
        last unless $ok;
        my ($line, $prose, $command, $want) = @$item;
        if ($line != $block) { %block_real = (); $block = $line; }
        (my $typed = $command) =~ s/($pid_re)/exists $bound{$1} ? $bound{$1} : $1/ge;
        my $before = length $screen->();
        print $to "$typed\n";
        $n++;
        $ok = $wait_prompt->($n);
        if (!$ok) { failure("$label:$line", "no prompt within $command_deadline s after: $typed"); last; }
        settle($shell) if $shell;
        my $text = $screen->();
        my $seen = substr $text, $before;
        # The shell shows "> " before each further line of a command.
        (my $echo = "$typed\n") =~ s/\n(?=.)/\n> /g;
        if (substr($seen, 0, length $echo) ne $echo) {
            failure("$label:$line", "the terminal did not show the command as typed: $typed", $seen);
            next;
        }
        $seen = substr $seen, length $echo;
        $seen =~ s/\$ \z//;
        # The loops that count runs are made again first, and compared with
        # the run itself; the other runs whose output the schedule may
        # change, after it.
        my @again = $command =~ /\| sort \| uniq -c$/ ? replay("$label:$line", $command, $want, $prose) : ();
        my $fault = compare($command, $want, $seen, $prose);
        $compared++;
        if ($fault) {
            # What was seen, with each real PID that a shown one stood for
            # written as the document writes it, to read beside the shown.
            my %shown_as = reverse %bound;
            (my $named = $seen) =~ s/($pid_re)/$shown_as{$1} \/\/ $1/ge;
            failure("$label:$line", "\$ $command: $fault" . ($typed ne $command ? " (typed as: $typed)" : ''), '--- shown:', @$want,
                '--- seen, with the PIDs as the document names them:', split(/\n/, $named));
        }
        push @again, replay("$label:$line", $command, $want, $prose) unless $command =~ /\| sort \| uniq -c$/;
        failure("$label:$line", "\$ $command: $_") for @again;
    }
    print $to "exit\n" if $ok;
    if ($shell) {
        my $end = time + 10;
        while (time < $end) {
            my %left = session_processes($shell);
            last unless %left;
            kill 'KILL', keys %left;
            sleep 0.05;
        }
    }
    # script(1) ends with its shell; it is ended too where it has not.
    my $end = time + 10;
    while (time < $end && waitpid($script, WNOHANG) == 0) { sleep 0.05; }
    kill 'KILL', $script if waitpid($script, WNOHANG) == 0;
    close $to;
    # What the first process of a pid namespace adopted and has not yet
    # waited for, it waits for now.
    if ($adopter == 1) { 1 while waitpid(-1, WNOHANG) > 0; }
    note("shown: $document: $compared commands run and compared");
}

exit($failures ? 1 : 0);
