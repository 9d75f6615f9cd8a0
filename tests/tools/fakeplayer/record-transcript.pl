#!/usr/bin/perl
# Records what a command prints (standard output and error merged) with its timing, in the
# transcript format that fakeplayer.pl replays.
#   record-transcript.pl OUT [MS:COMMAND ...] -- PROGRAM ARGS...
# Each MS:COMMAND is written to the program's standard input MS milliseconds after start.
use strict;
use warnings;
use IO::Handle;
use IO::Select;
use POSIX qw(:sys_wait_h);
use Time::HiRes qw(time);

my $out = shift @ARGV or die "usage: $0 OUT [MS:COMMAND ...] -- PROGRAM ARGS...\n";
my @inputs;
while (@ARGV && $ARGV[0] ne '--') {
    my ($ms, $command) = shift(@ARGV) =~ /^(\d+):(.*)$/ or die "bad input spec\n";
    push @inputs, [$ms, $command];
}
shift @ARGV;
@ARGV or die "no program\n";

pipe(my $child_in, my $to_child) or die;
pipe(my $from_child, my $child_out) or die;
my $pid = fork // die;
if ($pid == 0) {
    close $to_child; close $from_child;
    open(STDIN, '<&', $child_in) or die;
    open(STDOUT, '>&', $child_out) or die;
    open(STDERR, '>&', $child_out) or die;
    exec @ARGV or die "exec: $!\n";
}
close $child_in; close $child_out;
$to_child->autoflush(1);

open(my $file, '>', $out) or die "$out: $!\n";
print $file "# recorded " . scalar(gmtime) . " UTC from: @ARGV\n";
print $file "# input: " . join(', ', map { "$_->[0] ms '$_->[1]'" } @inputs) . "\n" if @inputs;

my $start = time;
my $last = $start;
my $select = IO::Select->new($from_child);
my ($pending, $pending_at) = ('', undef);
sub flush_pending {
    return if $pending eq '';
    my $text = $pending;
    # mplayer repeats its status line many times a frame; the same line twice in a row says nothing new.
    $text =~ s{([^\r\n]*\r)\1+}{$1}g;
    $text =~ s/([\\\x00-\x1f\x7f-\xff])/$1 eq "\\" ? "\\\\" : $1 eq "\r" ? "\\r" : $1 eq "\n" ? "\\n" : $1 eq "\e" ? "\\e" : sprintf("\\x%02x", ord $1)/ge;
    printf $file "%d %s\n", ($pending_at - $last) * 1000, $text;
    $last = $pending_at;
    $pending = '';
}
while (1) {
    my $now = time;
    while (@inputs && ($now - $start) * 1000 >= $inputs[0][0]) {
        print $to_child shift(@inputs)->[1] . "\n";
    }
    if ($select->can_read(0.005)) {
        my $got = sysread($from_child, my $data, 65536);
        last unless $got;
        # Chunks closer than 10 ms are one chunk: keeps transcripts small.
        flush_pending() if $pending ne '' && time - $pending_at > 0.01;
        $pending_at = time if $pending eq '';
        $pending .= $data;
    } elsif ($pending ne '' && time - $pending_at > 0.01) {
        flush_pending();
    }
}
flush_pending();
waitpid($pid, 0);
printf $file "# exit status %d\n", $? >> 8;
close $file;
