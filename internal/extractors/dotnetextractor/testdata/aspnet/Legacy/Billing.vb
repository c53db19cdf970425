Imports System.IO

Namespace Shop.Legacy
    Public Module Billing
        Public Function Total(prices As Integer()) As Integer
            Dim sum As Integer = 0
            For Each p In prices
                If p > 0 Then
                    sum += p
                End If
            Next
            Return sum
        End Function
    End Module

    Public Class Invoice
        Public Sub Save(path As String)
            File.WriteAllText(path, "invoice")
        End Sub
    End Class
End Namespace
