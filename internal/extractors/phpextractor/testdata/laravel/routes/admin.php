<?php

use App\Http\Controllers\UserController;
use Illuminate\Support\Facades\Route;

Route::get('/users', [UserController::class, 'index'])->name('admin.users');
Route::delete('/users/{user}', [UserController::class, 'destroy']);
