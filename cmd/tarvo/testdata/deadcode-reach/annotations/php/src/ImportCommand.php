<?php
namespace Acme;

use Symfony\Component\Console\Attribute\AsCommand;
use Symfony\Component\Console\Command\Command;

// A command the console finds by its attribute. Really dead: staleImportNote.
#[AsCommand(name: 'app:import')]
class ImportCommand extends Command
{
    #[\ReturnTypeWillChange]
    public function staleImportNote()
    {
        return '';
    }
}
