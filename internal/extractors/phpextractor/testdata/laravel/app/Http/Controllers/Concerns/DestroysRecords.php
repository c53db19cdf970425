<?php

namespace App\Http\Controllers\Concerns;

trait DestroysRecords
{
    public function destroy($id)
    {
        return null;
    }
}
