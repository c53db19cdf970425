<?php

namespace App\Http\Controllers;

use App\Http\Controllers\Concerns\DestroysRecords;
use App\Models\User;

class UserController extends Controller
{
    use DestroysRecords;

    public function show(int $id)
    {
        return User::find($id);
    }

    public function edit() {}

    public function update() {}

    public function search() {}
}
