namespace Shop.Desktop;

public partial class MainWindow : Window
{
    public MainWindow()
    {
        InitializeComponent();
    }

    private void OnSearch(object sender, RoutedEventArgs e)
    {
    }
}
