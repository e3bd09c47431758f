#!/usr/bin/perl
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Runs the commands that a lesson document shows and compares what they
# print with what the document shows.  tests/shown.sh calls it, as the user
# the runs are made as, in a scratch copy of the source tree:
#
#   perl tests/shown.pl [--skip-strace REASON] DOCUMENT...
#
# A bare fenced block that begins with "$ " is a run: each "$ " line is a
# command, and the lines after it, up to the next one, what it prints.  Every
# run of a document is typed, in order, into one interactive bash on a
# terminal of its own (script(1)), as a student types them, so that the
# shell's own words (a job's "[1] PID") are part of what is compared.  Any
# other bare fenced block quotes tarvo.cpp, and must stand there line for
# line.  Fenced blocks whose fence names a language (diagrams) are left
# alone.
#
# What may differ from the document is matched by rule, never left out:
#  - A PID, a number of four digits or more in a shown output, stands for the
#    real one at its place: the same shown PID for the same real one all
#    through a document, and two shown PIDs for two real ones within a block
#    (and across blocks while the process lives: PIDs are used again).
#    A shown PID in a later command is typed as the real one it stood for.
#    The blanks that pad a PID: before it, and at the start of a line that
#    holds one, any number; after a word's "=", as many as make its field as
#    wide as shown (tarvo's "PID=%5d").  The blanks before the PID and PPID headings
#    of ps.  Every other blank is exact.
#  - ps lists its rows in the order of their PIDs, which wrap round: each
#    shown row matches one seen row, wherever it stands.
#  - A PPID of 1 in a ps listing (an orphan's) may be the PID of a
#    subreaper among the shell's ancestors (a desktop's systemd --user).
#  - tarvo's parent writes its identity line by itself, and the listing and
#    the child's lines side by side with it: that write (with, where the
#    check's line is printed twice, the copy it carries) may stand anywhere
#    before the termination line.  A copy built without the flush before the
#    wait ("sem-wait") holds that line back, and keeps the order shown.
#  - In the count of where the parent's line stands ("| sort | uniq -c"),
#    the counts add up as shown, and each line number is one where a whole
#    write can end: 2, 5 or 7 of a run on a directory of two entries.
#  - fork's call may be clone or clone3, and waitpid's wait4 or waitid, by
#    the C library's choice.
use strict;
use warnings;
use Time::HiRes qw(sleep time);
use POSIX qw(WNOHANG);
use IO::Handle;

my $skip_strace;
if (@ARGV >= 2 && $ARGV[0] eq '--skip-strace') {
    $skip_strace = $ARGV[1];
    splice @ARGV, 0, 2;
}
my @documents = @ARGV or die "usage: shown.pl [--skip-strace REASON] DOCUMENT...\n";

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
            if (!$on) { ($on, $indent, $bare, $start, @body) = (1, length $1, $2 eq '', $n + 2); next; }
            $on = 0;
            next unless $bare;
            my $kind = (@body && $body[0] =~ /^\$ /) ? 'run' : 'quote';
            push @blocks, [$kind, $start, [@body]];
            next;
        }
        next unless $on;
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
        my %now = session_processes($sid);
        delete $now{$sid};
        my $picture = join ' ', map { "$_:@{$now{$_}}" } sort keys %now;
        # Running, or an orphan that has ended and waits for its new parent.
        my $busy = grep { $now{$_}[0] =~ /[RD]/ || ($now{$_}[0] eq 'Z' && !$now{ $now{$_}[1] }) } keys %now;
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

# Compares what a command printed with what the document shows it print;
# returns the fault, or ''.
sub compare {
    my ($command, $shown, $seen) = @_;
    my @want = @$shown;
    if ($command =~ /\| sort \| uniq -c$/) {
        my ($total, $got) = (0, 0);
        for my $line (@want) {
            return "the document's '$line' is no count of a line number where a whole write ends (2, 5, 7)"
                unless $line =~ /^ *(\d+) [257]$/;
            $total += $1;
        }
        for my $line (split /\n/, $seen) {
            return "'$line' is no count of a line number where a whole write ends (2, 5, 7)"
                unless $line =~ /^ *(\d+) ([257])$/;
            $got += $1;
        }
        return $got == $total ? '' : "the counts add up to $got, not $total";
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
    }
    if ($ps) {
        # ps lists its rows in the order of their PIDs, which wrap round at
        # pid_max: each shown row matches one seen row, wherever it stands.
        my @rows = split /\n/, $rest, -1;
        pop @rows if @rows && $rows[-1] eq '';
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

my $source = do { open my $in, '<', 'tarvo.cpp' or die "tarvo.cpp: $!\n"; local $/; <$in> };

for my $document (@documents) {
    %bound = %doc_real = %started = ();
    my @runs;
    for my $block (blocks($document)) {
        my ($kind, $line, $lines) = @$block;
        if ($kind eq 'quote') {
            my $quote = join("\n", @$lines) . "\n";
            if ($source !~ /(?:\A|\n)\Q$quote\E/) {
                failure("$document:$line", "the quoted code does not stand so in tarvo.cpp");
            } else {
                note("shown: $document:$line: the quote stands in tarvo.cpp");
            }
            next;
        }
        my @commands = commands($lines);
        if (defined $skip_strace && grep { $_->[0] =~ /\bstrace\b/ } @commands) {
            note("shown: $document:$line: skipped, strace cannot trace here: $skip_strace");
            next;
        }
        push @runs, [$line, @commands];
    }
    run_document($document, @runs) if @runs;
}

sub run_document {
    my ($document, @runs) = @_;
    # Each command is typed once the outputs before it are compared, so that
    # a PID it names is known: the terminal is driven a command at a time.
    my @all;
    for my $run (@runs) {
        my ($line, @commands) = @$run;
        push @all, map { [$line, @$_] } @commands;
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
        my ($line, $command, $want) = @$item;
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
        my $echo = "$typed\n";
        if (substr($seen, 0, length $echo) ne $echo) {
            failure("$label:$line", "the terminal did not show the command as typed: $typed", $seen);
            next;
        }
        $seen = substr $seen, length $echo;
        $seen =~ s/\$ \z//;
        my $fault = compare($command, $want, $seen);
        $compared++;
        if ($fault) {
            # What was seen, with each real PID that a shown one stood for
            # written as the document writes it, to read beside the shown.
            my %shown_as = reverse %bound;
            (my $named = $seen) =~ s/($pid_re)/$shown_as{$1} \/\/ $1/ge;
            failure("$label:$line", "\$ $command: $fault" . ($typed ne $command ? " (typed as: $typed)" : ''), '--- shown:', @$want,
                '--- seen, with the PIDs as the document names them:', split(/\n/, $named));
        }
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
    note("shown: $document: $compared commands run and compared");
}

exit($failures ? 1 : 0);
