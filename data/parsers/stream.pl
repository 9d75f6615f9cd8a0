#!/usr/bin/perl
# Stream link harvester and player service of Quivaner.
#
#   perl stream.pl list.xml '"URL"' '"NAME"'   prints the links found in list.xml
#   perl stream.pl '"ARGUMENT"'                runs the player service
#
# See docs/parser-protocol.md for the output document, the handlers and the service.
use strict;
use warnings;
use FindBin qw($RealBin);
use lib $RealBin;
use Quivaner::Harvest;

binmode STDOUT, ':encoding(UTF-8)';
$| = 1;

my @args = map { Quivaner::Harvest::argument($_) } @ARGV;
if (@args == 1) {
    require Quivaner::Service;
    exit Quivaner::Service::run($args[0]);
}
if (@args >= 2) {
    my $doc = eval { Quivaner::Harvest::harvest(file => $args[0], url => $args[1], name => $args[2] // '') };
    unless (defined $doc) {
        # The program takes only a document; an empty output would fail the harvest silently.
        print STDERR "stream.pl: $@";
        my $links = Quivaner::Links->new;
        $links->error('the parser could not read this page', 'test the parser on the command line');
        $doc = $links->document;
    }
    print $doc;
    exit 0;
}
print STDERR "usage: stream.pl list.xml '\"URL\"' '\"NAME\"'  or  stream.pl '\"SERVICE ARGUMENT\"'\n";
my $links = Quivaner::Links->new;
$links->error('parser started without arguments', 'see the parser documentation for its command line');
print $links->document;
exit 2;
