#!/usr/bin/perl
# A stand-in for mplayer in tests. It replays a transcript recorded from the real player
# with its timing, logs its command line and standard input, and misbehaves on request.
#
# Environment:
#   FAKEPLAYER_TRANSCRIPT  transcript to replay; without it an address "fake:NAME" replays
#                          NAME.transcript from FAKEPLAYER_DIR (default: tests/fixtures/player)
#   FAKEPLAYER_LOG         file that gets "arg ...", "stdin ...", "signal ..." and "exit ..." lines
#   FAKEPLAYER_MODE        comma-separated list of:
#     hold             keep running after the transcript until "quit" or a signal
#     exit-after=MS    stop replaying and exit with status 1 after MS milliseconds
#     crash-after=MS   die of SIGSEGV after MS milliseconds
#     ignore-term      ignore SIGTERM (only SIGKILL ends it)
#     flood=BYTES      first write BYTES bytes without any line end
#     speed=FACTOR     replay FACTOR times faster
#     prefill=N        as mplayer filling its cache: after the first chunk that ends in a
#                      "Cache fill" report, wait for a command (up to 30 s) and print the report
#                      again, until the N-th command; then replay on
# Transcript lines: "<milliseconds since the previous chunk> <chunk>", the chunk escaped with
# \\ \r \n \e \t and \xHH; lines starting with "#" are comments.
use strict;
use warnings;
use File::Basename qw(dirname);
use IO::Handle;
use IO::Select;
use POSIX qw();
use Time::HiRes qw(time sleep);

my $log_file = $ENV{FAKEPLAYER_LOG};
my $log;
if ($log_file) {
    open($log, '>>', $log_file) or die "fakeplayer: cannot write $log_file: $!\n";
    $log->autoflush(1);
}
sub note { print $log "$_[0]\n" if $log; }

my %mode;
for my $item (split /,/, ($ENV{FAKEPLAYER_MODE} // '')) {
    my ($key, $value) = split /=/, $item, 2;
    $mode{$key} = defined $value ? $value : 1 if length $key;
}

sub escape_text {
    my ($text) = @_;
    $text =~ s/([\\\x00-\x1f\x7f-\xff])/$1 eq "\\" ? "\\\\" : sprintf("\\x%02x", ord $1)/ge;
    return $text;
}

note("start $$");
note('arg ' . escape_text($_)) for @ARGV;

my $start = time;
sub finish {
    my ($code) = @_;
    note("exit $code");
    exit $code;
}

if ($mode{'ignore-term'}) {
    $SIG{TERM} = sub { note('signal TERM ignored'); };
} else {
    $SIG{TERM} = sub { note('signal TERM'); finish(1); };
}
$SIG{PIPE} = 'IGNORE';

STDOUT->autoflush(1);
binmode STDOUT;
binmode STDIN;

my $address = @ARGV ? $ARGV[-1] : '';
my $transcript = $ENV{FAKEPLAYER_TRANSCRIPT};
if (!$transcript && $address =~ /^fake:(\w+)$/) {
    my $dir = $ENV{FAKEPLAYER_DIR} // dirname(__FILE__) . '/../../fixtures/player';
    $transcript = "$dir/$1.transcript";
}

my @chunks;
if ($transcript) {
    open(my $in, '<', $transcript) or die "fakeplayer: cannot read $transcript: $!\n";
    while (my $line = <$in>) {
        chomp $line;
        next if $line =~ /^#/ || $line eq '';
        my ($delay, $text) = $line =~ /^(\d+) (.*)$/s or next;
        $text =~ s/\\(x([0-9a-fA-F]{2})|.)/
            defined $2 ? chr(hex $2) : $1 eq 'r' ? "\r" : $1 eq 'n' ? "\n" : $1 eq 'e' ? "\e" : $1 eq 't' ? "\t" : $1/ge;
        push @chunks, [$delay, $text];
    }
    close $in;
}

my $speed = $mode{speed} || 1;
my $select = IO::Select->new(\*STDIN);
my $stdin_buffer = '';
my $stdin_open = 1;
my $commands = 0;

# Waits until the given moment while logging standard input; "quit" ends the player.
sub wait_until {
    my ($deadline) = @_;
    while (1) {
        my $now = time;
        for my $limit (['exit-after', sub { finish(1) }],
                       ['crash-after', sub { note('crash'); $SIG{SEGV} = 'DEFAULT'; kill 'SEGV', $$; sleep 1 }]) {
            my ($key, $action) = @$limit;
            $action->() if defined $mode{$key} && ($now - $start) * 1000 >= $mode{$key};
        }
        my $left = defined $deadline ? $deadline - $now : 0.05;
        return if defined $deadline && $left <= 0;
        $left = 0.02 if $left > 0.02;
        if ($stdin_open && $select->can_read($left)) {
            my $got = sysread(STDIN, my $data, 4096);
            if (!$got) {
                $stdin_open = 0;
                next;
            }
            $stdin_buffer .= $data;
            while ($stdin_buffer =~ s/^([^\n]*)\n//) {
                my $command = $1;
                ++$commands;
                note('stdin ' . escape_text($command));
                finish(0) if $command eq 'quit';
            }
        } elsif (!$stdin_open) {
            sleep($left);
        }
    }
}

if ($mode{flood}) {
    my $left = $mode{flood};
    while ($left > 0) {
        my $size = $left > 65536 ? 65536 : $left;
        print STDOUT 'x' x $size;
        $left -= $size;
    }
}

my $moment = time;
my $prefilled = 0;
for my $chunk (@chunks) {
    $moment += $chunk->[0] / 1000 / $speed;
    wait_until($moment);
    print STDOUT $chunk->[1];
    if ($mode{prefill} && !$prefilled && $chunk->[1] =~ /(\rCache fill:[^\r\n]*)$/) {
        my $report = $1;
        $prefilled = 1;
        for my $look (1 .. $mode{prefill}) {
            my $seen = $commands;
            my $give_up = time + 30;
            wait_until(time + 0.005) while $commands == $seen && time < $give_up;
            print STDOUT $report if $look < $mode{prefill};
        }
        $moment = time;
    }
}

if ($mode{hold} || $mode{'ignore-term'} || defined $mode{'exit-after'} || defined $mode{'crash-after'}) {
    wait_until(undef);
}
finish(0);
